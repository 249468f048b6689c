#pragma once

#include "shim/foundation/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

class AudioEngineImpl;
class CustomEvent;

// What limits the sounds that play with it: at most maxInstances at once (0: no cap) and at
// least minDelay seconds between two accepted plays (0.0001 or less: none).
struct AudioProfile {
    std::string name;
    uint32_t maxInstances = 0;
    double minDelay = 0.0;
};

// The one entry point for playing sounds: audio ids, profiles, the instance cap, and the decode
// pool the back end runs its decoding on. Static only; every operation runs on the main thread.
class AudioEngine {
public:
    enum class AudioState { ERROR = -1, INITIALIZING = 0, PLAYING = 1, PAUSED = 2 };

    static const int INVALID_AUDIO_ID;
    static const float TIME_UNKNOWN;

    static bool lazyInit();
    static void end();
    // Starts opening the default sound output on a thread of its own, for the first use to take;
    // end() closes it when no sound came.
    static void prepareOutput();

    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);
    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();
    static bool setCurrentTime(int audioID, float sec);
    static float getCurrentTime(int audioID);
    static float getDuration(int audioID);
    static float getDurationFromFile(const std::string& filePath);
    static AudioState getState(int audioID);
    static void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    static int getMaxAudioInstance() { return _maxInstances; }
    static bool setMaxAudioInstance(int maxInstances);
    static void uncache(const std::string& filePath);
    static void uncacheAll();
    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& profileName);
    static AudioProfile* getDefaultProfile();
    // Whether the pointer is one of the engine's own live profiles (the default one or a named one).
    static bool isEngineProfile(const AudioProfile* profile);
    static void preload(const std::string& filePath) { preload(filePath, nullptr); }
    static void preload(const std::string& filePath, const std::function<void(bool isSuccess)>& callback);
    static int getPlayingAudioCount();
    static void setEnabled(bool isEnabled);
    static bool isEnabled() { return _isEnabled; }

    // The wall clock in seconds that minimum delays are measured with; empty restores the real one.
    static void setClock(std::function<double()> clock);

protected:
    static void addTask(const std::function<void()>& task);
    static void remove(int audioID);
    static void onPause(const CustomEvent& event);
    static void onResume(const CustomEvent& event);

    struct ProfileHelper {
        AudioProfile profile;
        std::list<int> audioIDs;
        double lastPlayTime = 0.0;
    };

    struct AudioInfo {
        const std::string* filePath = nullptr;
        ProfileHelper* profileHelper = nullptr;
        float volume = 1.0f;
        bool loop = false;
        float duration = -1.0f;
        AudioState state = AudioState::INITIALIZING;
    };

    // The decode pool: four workers take tasks first in, first out; destroying it lets running
    // tasks finish and drops the rest unrun. Works with the workers the system gave it.
    class AudioEngineThreadPool {
    public:
        explicit AudioEngineThreadPool(int threads = 4);
        // False when the system refused every worker: no task would ever run.
        bool hasWorkers() const { return !_workers.empty(); }
        ~AudioEngineThreadPool();
        AudioEngineThreadPool(const AudioEngineThreadPool&) = delete;
        AudioEngineThreadPool& operator=(const AudioEngineThreadPool&) = delete;
        void addTask(const std::function<void()>& task);

    private:
        void threadFunc();

        std::vector<shim::Thread> _workers;
        std::queue<std::function<void()>> _taskQueue;
        std::mutex _queueMutex;
        std::condition_variable _taskCondition;
        bool _stop = false;
    };

    static ProfileHelper* chooseProfile(const AudioProfile* profile, bool* refused);
    static bool admitted(const std::string& filePath, ProfileHelper* profileHelper);
    static void forget(int audioID);

    static std::unordered_map<int, AudioInfo> _audioIDInfoMap;
    static std::unordered_map<std::string, std::list<int>> _audioPathIDMap;
    static std::unordered_map<std::string, ProfileHelper> _audioPathProfileHelperMap;
    static std::unique_ptr<ProfileHelper> _defaultProfileHelper;
    static int _maxInstances;
    static bool _isEnabled;
    // A reference-counted engine object: deleted by end(), never at process exit.
    static AudioEngineImpl* _audioEngineImpl;
    static uint32_t _onPauseListenerID;
    static uint32_t _onResumeListenerID;
    static std::vector<int> _breakAudioID;
    static std::unique_ptr<AudioEngineThreadPool> s_threadPool;

    friend class AudioEngineImpl;
};

} // namespace velamo
