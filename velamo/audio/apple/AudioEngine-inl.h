#pragma once

#include "velamo/audio/apple/AudioCache.h"
#include "velamo/audio/apple/AudioPlayer.h"
#include "velamo/base/VLRef.h"
#include "shim/foundation/MainQueueFunction.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velamo {

class Scheduler;
class SilentOutput;

// Where the back end's OpenAL device comes from: by default the system's default output (or a
// silent one when that does not open). A test hands in a device of its own (a loopback device it
// renders itself) with the context attributes that device needs.
struct AudioDeviceOpener {
    std::function<ALCdevice*()> openDevice;
    // Zero-terminated; empty for none.
    std::vector<ALCint> contextAttributes;
};

// The OpenAL back end: the device and context, 24 sources, one decoded sound per path and one
// player per audio id; polls the players every 0.05 s to finish sounds that ended. Engine thread,
// except where a function says otherwise.
class AudioEngineImpl : public Ref {
public:
    static const int MAX_AUDIOINSTANCES = 24;

    AudioEngineImpl();
    ~AudioEngineImpl() override;

    bool init();
    AudioCache* preload(const std::string& filePath, std::function<void(bool)> callback);
    int play2d(const std::string& filePath, bool loop, float volume);
    void setVolume(int audioID, float volume);
    void setLoop(int audioID, bool loop);
    bool pause(int audioID);
    bool resume(int audioID);
    void stop(int audioID);
    void stopAll();
    float getDuration(int audioID);
    float getDurationFromFile(const std::string& filePath);
    float getCurrentTime(int audioID);
    bool setCurrentTime(int audioID, float time);
    void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    void uncache(const std::string& filePath);
    void uncacheAll();
    // Asks every decode to stop at its next step; the caches stay until uncached.
    void cancelDecodes();
    void update(float dt);

    // The context that sounds play in, for the session handler to make current again.
    static ALCcontext* getALContext();
    // Empty restores the default output; takes effect at the next init.
    static void setDeviceOpener(AudioDeviceOpener opener);

    // OpenAL thread: wakes the streaming player of the source whose buffer was played out.
    static void myAlSourceNotificationCallback(ALuint sid, ALuint notificationID, void* userData);

private:
    // The opener's device, else the default output, else (no sound device) a silent one.
    ALCdevice* openDevice();
    const ALCint* contextAttributes() const;
    // Decode thread or engine thread: the play callback of one id.
    void _play2d(AudioCache* cache, int audioID);
    ALuint findValidSource();
    bool _checkAudioIdValid(int audioID) const { return _players.count(audioID) != 0; }
    void scheduleUpdate();
    void queueDecodeTask(AudioCache* cache);
    bool isCacheRetryable(const AudioCache& cache) const;
    // Engine thread, once the decode of the sound cached under `filePath` ended.
    void noteMalformed(const std::string& filePath);
    void finishPlayer(std::unordered_map<int, std::unique_ptr<AudioPlayer>>::iterator* it, bool ended);
    // Applies `call` to the id's source; false, logged under `where`, when there is no such id or
    // OpenAL refuses.
    bool sourceCall(int audioID, void (*call)(ALuint), const char* where);

    ALuint _sourceIds[MAX_AUDIOINSTANCES] = {};
    std::list<ALuint> _freeSources;
    std::unordered_map<std::string, AudioCache> _caches;
    // Full paths of files that failed to decode as sounds, until a name of theirs is uncached: a
    // damaged file reached by another name is not decoded again (a failed decode can leak in the
    // codec library).
    std::unordered_set<std::string> _malformedPaths;
    std::unordered_map<int, std::unique_ptr<AudioPlayer>> _players;
    std::mutex _playersMutex;
    // The streaming players by source, for OpenAL's event thread. Its mutex is never held around an
    // OpenAL call: OpenAL holds its own locks while it calls back.
    std::unordered_map<ALuint, AudioPlayer*> _streamingPlayers;
    std::mutex _streamingPlayersMutex;
    bool _needScheduleUpdate = true;
    int _nextAudioId = 0;
    // The engine scheduler attached when the engine started: it runs the update timer.
    std::weak_ptr<Scheduler> _weakScheduler;
    // Results for the main thread (decodes, finished sounds), as script work of the running VM.
    const shim::MainQueueFunction _mainQueue;
    std::unique_ptr<SilentOutput> _silentOutput;
};

} // namespace velamo
