#pragma once

#include "shim/foundation/Thread.h"

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velamo {

class AudioCache;
class AudioDecoder;

// One playing sound on one OpenAL source: from the cache's single buffer, or streamed through
// three buffers of its own that its rotate thread refills. The back end owns it and lends it
// a source and a cache; it is built and deleted on the engine thread.
class AudioPlayer {
public:
    using FinishCallback = std::function<void(int, const std::string&)>;

    AudioPlayer(ALuint source, AudioCache* cache, bool loop, float volume);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Decode thread or engine thread: starts the source; false marks the player for removal.
    bool play2d();
    // Stops the source, ends the rotate thread and marks the player for removal; idempotent.
    void destroy();
    // False when destroyed.
    bool setLoop(bool loop);
    // False when destroyed, or for a time that is negative, not a number, or not below the duration.
    bool setTime(float time);
    float getTime() const { return _currentTime; }
    // Any thread: a buffer of this player's source was played out.
    void wakeupRotateThread();

    // Any thread.
    ALuint source() const { return _alSource; }
    AudioCache* cache() const { return _audioCache; }
    // Taken when the player starts.
    void setVolume(float volume) { _volume = volume; }
    // The source plays (the player started and is not destroyed).
    bool isReady() const { return _ready; }
    bool isStreaming() const { return _streamingSource; }
    // The back end removes the player at its next update.
    bool isRemovable() const { return _removeByAudioEngine; }
    void markForRemoval() { _removeByAudioEngine = true; }

    // Engine thread.
    const FinishCallback& finishCallback() const { return _finishCallback; }
    void setFinishCallback(const FinishCallback& callback) { _finishCallback = callback; }

private:
    bool queueStreamingBuffers(const char* where);
    // Rotate thread.
    void rotateBufferThread(int offsetFrame);
    void refillProcessedBuffers(AudioDecoder& decoder, char* block, uint32_t framesPerBlock, bool* needToExitThread);

    // Fixed at creation, on the engine thread.
    const ALuint _alSource;
    AudioCache* const _audioCache;
    const uint32_t _id;

    // Any thread.
    std::atomic<float> _volume;
    std::atomic<bool> _loop;
    // Set by destroy() under _sleepMutex, so the rotate thread never misses it before it sleeps.
    std::atomic<bool> _isDestroyed{false};
    std::atomic<bool> _removeByAudioEngine{false};
    std::atomic<bool> _ready{false};
    std::atomic<bool> _streamingSource{false};
    std::atomic<float> _currentTime{0.0f};
    std::atomic<bool> _timeDirty{false};

    // Guarded by _play2dMutex: set by the one play2d, read by destroy() and the destructor once
    // destroy() has waited for that play2d.
    std::mutex _play2dMutex;
    ALuint _bufferIds[3] = {};
    shim::Thread _rotateBufferThread;

    // How the rotate thread sleeps between refills: up to 75 ms, or until a buffer is played out
    // (OpenAL's event thread) or the player is destroyed.
    std::mutex _sleepMutex;
    std::condition_variable _sleepCondition;
    std::atomic<bool> _needWakeupRotateThread{false};

    // Engine thread only.
    FinishCallback _finishCallback;
};

} // namespace velamo
