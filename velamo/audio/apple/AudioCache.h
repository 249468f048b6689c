#pragma once

#include "shim/foundation/MainQueueFunction.h"
#include "velamo/base/WeakPtr.h"

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velamo {

class AudioDecoder;

// The decoded sound of one file: up to 1 MiB of PCM in one OpenAL buffer, otherwise the first
// three 0.1 s chunks that a streaming player starts from. Lives by value in the back end's map,
// built and destroyed on the engine thread; readDataTask runs once on a decode thread, and the
// destructor waits until that decode has ended (or was dropped unrun).
class AudioCache {
public:
    enum class State : int { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

    static const uint32_t QUEUEBUFFER_NUM = 3;
    // PCM sizes above this stream; a sound of exactly this size loads whole.
    static const uint64_t WHOLE_SOUND_LIMIT = 0x100000;
    // A streaming chunk is 0.1 s of sound, and never more than 0.1 s at the highest rate decoded.
    static constexpr uint32_t MAX_CHUNK_FRAMES = 38400;

    // Engine thread: the sound of the file at the full path; its decode is queued by the back end.
    // Load answers reach the main thread through `mainQueue`.
    AudioCache(std::string fileFullPath, shim::MainQueueFunction mainQueue);
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // Decode thread: decodes the file, then runs the play callbacks and posts the load ones.
    // Stops between steps once the decode is cancelled (the cache is being destroyed, or the
    // engine ends). `unsigned int`, not uint32_t: its log lines name it by this signature.
    void readDataTask(unsigned int selfId);
    // Decode thread (or wherever the pool drops the task unrun): the decode ends without running.
    void skipReadDataTask();
    // Engine thread, instead of queueing the decode: the file already failed to decode under another
    // name, so this cache fails at once as that one did.
    void failUndecoded();
    // Any thread: runs at once when the outcome is known, else on the decode thread later.
    void addPlayCallback(const std::function<void()>& callback);
    // Engine thread: answered at once when the outcome is known, else on the engine thread later.
    void addLoadCallback(const std::function<void(bool)>& callback);

    // Any thread: asks the decode to stop at its next step; the cache stays until destroyed.
    void cancelDecode() { _cancelled = true; }
    // Any thread; a decode thread may read it as long as its decode has not ended, since the
    // cache outlives its decode.
    bool isCancelled() const { return _cancelled; }

    // Tests only: runs on the decode thread after each decode ran its play callbacks, before it
    // posts the load ones; empty for none.
    static void setAfterPlayCallbacksHook(std::function<void()> hook);

    // The decode failed only because no OpenAL context was current (an audio interruption):
    // decoding the file again can succeed once the context is back.
    bool isRetryable() const { return _failedWithoutContext; }
    // The file itself could not be opened or read as a sound: decoding it again gives the same.
    bool isMalformed() const { return _malformed; }

    // Any thread. The values below are final once state() reads READY; the engine thread reads
    // the duration earlier too, while the decode runs.
    State state() const { return _state; }
    const std::string& fileFullPath() const { return _fileFullPath; }
    uint32_t id() const { return _id; }
    ALenum format() const { return _format; }
    int32_t sampleRate() const { return _sampleRate; }
    float duration() const { return _duration; }
    uint32_t totalFrames() const { return _totalFrames; }
    uint32_t framesRead() const { return _framesRead; }
    ALuint alBufferId() const { return _alBufferId; }
    // Streamed sounds: the frames in each first chunk (0 for a sound loaded whole) and the chunks.
    uint32_t queueBufferFrames() const { return _queBufferFrames; }
    const char* queueBuffer(uint32_t index) const { return _queBuffers[index]; }
    uint32_t queueBufferSize(uint32_t index) const { return _queBufferSize[index]; }

private:
    enum class DecodeEnd { PENDING, FINISHED, SKIPPED };

    // `where` names the decode in the log line of a buffer that OpenAL refused.
    bool readWholeSound(AudioDecoder& decoder, uint32_t selfId, const char* where);
    uint32_t readExtraFrames(AudioDecoder& decoder, uint32_t readStep, uint32_t totalFrames,
                             std::vector<char>* extra);
    bool attachToBuffer(uint32_t dataSize, const char* where);
    bool readFirstChunks(AudioDecoder& decoder);
    void invokingPlayCallbacks();
    // Decode thread: posts deliverLoadCallbacks to the engine thread unless the decode was cancelled.
    void invokingLoadCallbacks();
    // Engine thread.
    void deliverLoadCallbacks();
    void deleteBufferOnFailure(uint32_t selfId);
    // The decode thread's last touch of the cache: after it the destructor may run.
    void endDecode(DecodeEnd end);
    DecodeEnd waitForDecodeEnd();

    // Fixed at creation, on the engine thread.
    const std::string _fileFullPath;
    const shim::MainQueueFunction _mainQueue;
    const uint32_t _id;
    // Taken here so that the decode thread only ever copies it back to the engine thread.
    WeakPtr<AudioCache> _self;

    // Any thread.
    std::atomic<State> _state{State::INITIAL};
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _failedWithoutContext{false};
    std::atomic<bool> _malformed{false};
    // Written by the decode thread, final once _state reads READY.
    std::atomic<ALenum> _format{-1};
    std::atomic<int32_t> _sampleRate{0};
    std::atomic<float> _duration{0.0f};
    std::atomic<uint32_t> _totalFrames{0};
    std::atomic<uint32_t> _framesRead{0};
    std::atomic<ALuint> _alBufferId{static_cast<ALuint>(-1)};
    std::atomic<uint32_t> _queBufferFrames{0};
    // Written by the decode thread before READY, read-only after it; freed by the destructor.
    char* _queBuffers[QUEUEBUFFER_NUM] = {};
    uint32_t _queBufferSize[QUEUEBUFFER_NUM] = {};

    // Decode thread only.
    char* _pcmData = nullptr;

    // Guarded by _playCallbackMutex: plays that wait for the decode (engine thread adds, the
    // decode thread runs them).
    std::mutex _playCallbackMutex;
    std::vector<std::function<void()>> _playCallbacks;

    // Engine thread only.
    std::vector<std::function<void(bool)>> _loadCallbacks;

    // Guarded by _decodeEndMutex: the latch the decode opens when it ends, awaited by the
    // destructor.
    std::mutex _decodeEndMutex;
    std::condition_variable _decodeEndCondition;
    DecodeEnd _decodeEnd = DecodeEnd::PENDING;

    // Last: weak pointers read as null before any other member is torn down.
    WeakPtrFactory<AudioCache> _weakFactory{this};
};

} // namespace velamo
