#pragma once

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velamo {

class AudioDecoder;

// The decoded sound of one file: up to 1 MiB of PCM in one OpenAL buffer, otherwise the first
// three 0.1 s chunks that a streaming player starts from. Lives by value in the back end's map,
// built and destroyed on the engine thread; readDataTask runs once on a decode thread.
class AudioCache {
public:
    enum class State : int { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

    static const uint32_t QUEUEBUFFER_NUM = 3;
    // PCM sizes above this stream; a sound of exactly this size loads whole.
    static const uint64_t WHOLE_SOUND_LIMIT = 0x100000;
    // A streaming chunk is 0.1 s of sound, and never more than 0.1 s at the highest rate decoded.
    static constexpr uint32_t MAX_CHUNK_FRAMES = 38400;

    AudioCache();
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // Decode thread: decodes _fileFullPath, then runs the play callbacks and posts the load ones.
    // Stops between steps once the cache is being destroyed (or the engine ends).
    void readDataTask(uint32_t selfId);
    // Any thread: runs at once when the outcome is known, else on the decode thread later.
    void addPlayCallback(const std::function<void()>& callback);
    // Engine thread: answered at once when the outcome is known, else on the engine thread later.
    void addLoadCallback(const std::function<void(bool)>& callback);
    void setSkipReadDataTask(bool isSkip) { _isSkipReadDataTask = isSkip; }

    // Tests only: runs on the decode thread after each decode ran its play callbacks, before it
    // posts the load ones; empty for none.
    static void setAfterPlayCallbacksHook(std::function<void()> hook);

    // The decode failed only because no OpenAL context was current (an audio interruption):
    // decoding the file again can succeed once the context is back.
    bool isRetryable() const { return _failedWithoutContext; }

    std::atomic<int32_t> _format{-1};
    std::atomic<int32_t> _sampleRate{0};
    std::atomic<float> _duration{0.0f};
    std::atomic<uint32_t> _totalFrames{0};
    std::atomic<uint32_t> _framesRead{0};
    std::atomic<ALuint> _alBufferId{static_cast<ALuint>(-1)};
    char* _pcmData = nullptr;
    char* _queBuffers[QUEUEBUFFER_NUM] = {};
    uint32_t _queBufferSize[QUEUEBUFFER_NUM] = {};
    std::atomic<uint32_t> _queBufferFrames{0};

    std::mutex _playCallbackMutex;
    std::vector<std::function<void()>> _playCallbacks;
    std::vector<std::function<void(bool)>> _loadCallbacks;
    std::mutex _readDataTaskMutex;

    std::atomic<State> _state{State::INITIAL};
    std::shared_ptr<std::atomic<bool>> _isDestroyed;
    std::string _fileFullPath;
    uint32_t _id = 0;
    std::atomic<bool> _isLoadingFinished{false};
    std::atomic<bool> _isSkipReadDataTask{false};

private:
    bool readWholeSound(AudioDecoder& decoder, uint32_t selfId);
    uint32_t readExtraFrames(AudioDecoder& decoder, uint32_t readStep, uint32_t totalFrames,
                             std::vector<char>* extra);
    bool attachToBuffer(uint32_t dataSize);
    bool readFirstChunks(AudioDecoder& decoder);
    void invokingPlayCallbacks();
    void invokingLoadCallbacks();
    void deleteBufferOnFailure(uint32_t selfId);

    std::atomic<bool> _failedWithoutContext{false};
};

} // namespace velamo
