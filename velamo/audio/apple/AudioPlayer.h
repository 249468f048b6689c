#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velamo {

class AudioCache;
class AudioEngineImpl;

// One playing sound on one OpenAL source: from the cache's single buffer, or streamed through
// three buffers of its own that its rotate thread refills. The back end owns it and lends it
// a source and a cache; it is built and deleted on the engine thread.
class AudioPlayer {
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Stops the source, ends the rotate thread and marks the player for removal; idempotent.
    void destroy();
    // False when destroyed.
    bool setLoop(bool loop);
    // False when destroyed, or for a time that is negative, not a number, or not below the duration.
    bool setTime(float time);
    float getTime() const { return _currentTime; }
    // Any thread: a buffer of this player's source was played out.
    void wakeupRotateThread();

protected:
    void setCache(AudioCache* cache) { _audioCache = cache; }
    // Decode thread or engine thread: starts the source; false marks the player for removal.
    bool play2d();
    void rotateBufferThread(int offsetFrame);
    bool queueStreamingBuffers();
    void refillProcessedBuffers(class AudioDecoder& decoder, char* block, uint32_t framesPerBlock,
                                bool* needToExitThread);

    AudioCache* _audioCache = nullptr;
    std::atomic<float> _volume{1.0f};
    std::atomic<bool> _loop{false};
    std::function<void(int, const std::string&)> _finishCallback;
    std::atomic<bool> _isDestroyed{false};
    std::atomic<bool> _removeByAudioEngine{false};
    std::atomic<bool> _ready{false};
    ALuint _alSource = 0;

    std::atomic<float> _currentTime{0.0f};
    std::atomic<bool> _streamingSource{false};
    ALuint _bufferIds[3] = {};
    std::unique_ptr<std::thread> _rotateBufferThread;
    std::condition_variable _sleepCondition;
    std::mutex _sleepMutex;
    std::atomic<bool> _timeDirty{false};
    std::atomic<bool> _isRotateThreadExited{false};
    std::atomic<bool> _needWakeupRotateThread{false};
    std::mutex _play2dMutex;
    uint32_t _id = 0;

    friend class AudioEngineImpl;
};

} // namespace velamo
