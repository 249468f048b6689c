// Turns a sound file into 16-bit PCM for OpenAL and tells waiting plays and loads how it went.
// readDataTask drives the work on a decode thread: it opens the decoder, loads the sound whole or
// fills the first streaming chunks, settles the state, runs the play callbacks there and posts the
// load answers to the main queue. The atomic state publishes the result, so the plain chunk arrays
// are written before it turns READY. The cancel flag is polled between steps, and endDecode comes
// last because the destructor waits for it before freeing anything.
#define LOG_TAG "AudioCache"

#include "velamo/audio/apple/AudioCache.h"

#include "velamo/audio/AudioEngine.h"
#include "velamo/audio/apple/AudioDecoder.h"
#include "velamo/audio/apple/AudioMacros.h"

#include <AL/alc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velamo {

namespace {

const ALuint kInvalidAlBufferId = static_cast<ALuint>(-1);
// Engine thread: caches are only made there.
uint32_t s_nextCacheId = 0;

std::mutex s_afterPlayCallbacksHookMutex;
std::function<void()> s_afterPlayCallbacksHook;

// Decode thread.
void runAfterPlayCallbacksHook() {
    // The hook is copied out and run without the lock, so one that blocks does not hold up the
    // setter or other decodes. A hook replaced meanwhile may therefore still be running from its
    // copy.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s_afterPlayCallbacksHookMutex);
        hook = s_afterPlayCallbacksHook;
    }
    if (hook) {
        hook();
    }
}

} // namespace

void AudioCache::setAfterPlayCallbacksHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(s_afterPlayCallbacksHookMutex);
    s_afterPlayCallbacksHook = std::move(hook);
}

AudioCache::AudioCache(std::string fileFullPath, shim::MainQueueFunction mainQueue)
    : _fileFullPath(std::move(fileFullPath)), _mainQueue(std::move(mainQueue)), _id(++s_nextCacheId) {
    // The factory is the last member and is built after the initializer list has filled the
    // others, so the weak pointer can only be taken in the body.
    _self = _weakFactory.getWeakPtr();
}

AudioCache::~AudioCache() {
    // The decode checks this flag between its bounded steps, so the wait below is one step long
    // (or lasts until the pool takes or drops a task still queued).
    _cancelled = true;
    if (waitForDecodeEnd() == DecodeEnd::SKIPPED) {
        ALOGV("id=%u, Skip read data task, don't continue to wait!", _id);
    }
    // A failed decode has already deleted its own buffer in deleteBufferOnFailure, and a streamed
    // sound still holds the invalid id, so this deletes the buffer of a sound loaded whole.
    if (_state == State::READY) {
        if (_alBufferId != kInvalidAlBufferId && alIsBuffer(_alBufferId)) {
            ALOGV("~AudioCache(id=%u), delete buffer: %u", _id, _alBufferId.load());
            const ALuint buffer = _alBufferId;
            alDeleteBuffers(1, &buffer);
            _alBufferId = kInvalidAlBufferId;
        }
    } else {
        ALOGW("AudioCache (%p), id=%u, buffer isn't ready, state=%d", static_cast<void*>(this), _id,
              static_cast<int>(_state.load()));
    }
    // Also the chunks of a streamed sound whose later chunks could not be allocated.
    for (char*& buffer : _queBuffers) {
        free(buffer);
        buffer = nullptr;
    }
}

void AudioCache::endDecode(DecodeEnd end) {
    // Notified under the lock: once it is released the destructor may free the condition.
    std::lock_guard<std::mutex> lock(_decodeEndMutex);
    _decodeEnd = end;
    _decodeEndCondition.notify_all();
}

AudioCache::DecodeEnd AudioCache::waitForDecodeEnd() {
    // The predicate covers a decode that ended before this wait began as well as spurious
    // wake-ups. Every cache has to reach endDecode by some path, be it run, skipped or failed at
    // once, or its destructor would block here for good.
    std::unique_lock<std::mutex> lock(_decodeEndMutex);
    _decodeEndCondition.wait(lock, [this] { return _decodeEnd != DecodeEnd::PENDING; });
    return _decodeEnd;
}

void AudioCache::skipReadDataTask() { endDecode(DecodeEnd::SKIPPED); }

// The state is set before the callbacks run, so a callback added afterwards is answered at once
// with the failure. The latch is opened here as well, since no decode will be queued to open it.
void AudioCache::failUndecoded() {
    _malformed = true;
    _state = State::FAILED;
    invokingPlayCallbacks();
    invokingLoadCallbacks();
    endDecode(DecodeEnd::SKIPPED);
}

// A failed step leaves the single-pass loop for the common tail, which releases the PCM, settles
// the state, answers the callbacks and ends the decode in that order.
void AudioCache::readDataTask(unsigned int selfId) {
    _state = State::LOADING;
    AudioDecoder decoder;
    do {
        if (!decoder.open(_fileFullPath.c_str())) {
            _malformed = true;
            break;
        }
        const uint32_t totalFrames = decoder.getTotalFrames();
        const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
        const uint32_t sampleRate = decoder.getSampleRate();
        _format = decoder.getChannelCount() > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        _sampleRate = static_cast<int32_t>(sampleRate);
        // open() refuses a rate below 1, so the divisor is not zero. For example, 66150 frames at
        // 44100 Hz give 1.5 s.
        _duration = 1.0f * static_cast<float>(totalFrames) / static_cast<float>(sampleRate);
        _totalFrames = totalFrames;
        // In 64 bits: a sound of 4 GiB or more streams rather than wrapping to a small size.
        const uint64_t dataSize = static_cast<uint64_t>(totalFrames) * bytesPerFrame;
        // In 16-bit stereo a frame is 4 bytes, so 262144 frames (about 5.9 s at 44100 Hz) are
        // exactly the limit and load whole, while one frame more streams.
        if (dataSize > WHOLE_SOUND_LIMIT) {
            if (readFirstChunks(decoder)) {
                _state = State::READY;
            }
        } else if (readWholeSound(decoder, selfId, __PRETTY_FUNCTION__)) {
            _state = State::READY;
            // Run early so that waiting plays start before the decoder is closed. The state is
            // already READY, so later plays run at once and the call in the tail finds an empty
            // list.
            invokingPlayCallbacks();
        }
    } while (false);

    // Kept apart from failures such as a cancelled decode or a refused OpenAL buffer, after which
    // the same file may still decode.
    if (decoder.hasReadError()) {
        _malformed = true;
    }
    // alBufferData has copied the samples by now, so the OpenAL buffer does not depend on this
    // memory.
    free(_pcmData);
    _pcmData = nullptr;
    decoder.close();
    // Failed before the play callbacks run: a play added after them must see the outcome and run
    // at once, not wait in a list that was already run.
    if (_state != State::READY) {
        _state = State::FAILED;
    }
    invokingPlayCallbacks();
    runAfterPlayCallbacksHook();
    invokingLoadCallbacks();
    if (_state != State::READY) {
        // Still in time after the load answers were posted: if one of them uncaches the sound, the
        // destructor waits for endDecode below.
        deleteBufferOnFailure(selfId);
    }
    endDecode(DecodeEnd::FINISHED);
}

bool AudioCache::readFirstChunks(AudioDecoder& decoder) {
    // At 44100 Hz this is 4410 frames, or 17640 bytes in stereo. A rate below 10 Hz rounds down to
    // 0 frames and is refused.
    const uint32_t frames = std::min(static_cast<uint32_t>(static_cast<float>(decoder.getSampleRate()) * 0.1f),
                                     MAX_CHUNK_FRAMES);
    if (frames == 0) {
        ALOGE("(_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
        return false;
    }
    const uint32_t chunkSize = frames * decoder.getBytesPerFrame();
    for (uint32_t index = 0; index < QUEUEBUFFER_NUM; ++index) {
        _queBuffers[index] = static_cast<char*>(malloc(chunkSize));
        _queBufferSize[index] = chunkSize;
        if (_queBuffers[index] == nullptr) {
            return false;
        }
    }
    _queBufferFrames = frames;
    for (char* chunk : _queBuffers) {
        if (_cancelled) {
            return false;
        }
        // The chunks follow one another because the decoder keeps its position. A short read is
        // padded with silence, so the count is not needed here; damage shows in the error flag
        // checked after the loop.
        decoder.readFixedFrames(frames, chunk);
    }
    return !decoder.hasReadError();
}

uint32_t AudioCache::readExtraFrames(AudioDecoder& decoder, uint32_t readStep, uint32_t totalFrames,
                                     std::vector<char>* extra) {
    // The subtraction cannot wrap, because the caller comes here only for sounds within the limit.
    // In stereo, 200000 reported frames leave room for 62144 more.
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    // Frames past the reported end still go into one buffer: they stop at the whole-sound size.
    const uint32_t allowed = static_cast<uint32_t>(WHOLE_SOUND_LIMIT / bytesPerFrame) - totalFrames;
    std::vector<char> scratch(static_cast<size_t>(readStep) * bytesPerFrame);
    uint32_t extraFrames = 0;
    while (extraFrames < allowed && !_cancelled) {
        const uint32_t n = decoder.read(std::min(readStep, allowed - extraFrames), scratch.data());
        // Zero also stands for a read error; the decoder remembers it, and readWholeSound refuses
        // the sound later.
        if (n == 0) {
            break;
        }
        extraFrames += n;
        extra->insert(extra->end(), scratch.data(), scratch.data() + static_cast<size_t>(n) * bytesPerFrame);
    }
    if (extraFrames == allowed && extraFrames > 0) {
        ALOGW("Frames past the reported end stop at %u frames, the whole-sound size", extraFrames);
    }
    return extraFrames;
}

// Looks for frames past the reported end first, because the final size must be known before the
// one block is allocated. It then rewinds and reads the reported part in front of them.
bool AudioCache::readWholeSound(AudioDecoder& decoder, uint32_t selfId, const char* where) {
    const uint32_t totalFrames = decoder.getTotalFrames();
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    const float sampleRate = static_cast<float>(decoder.getSampleRate());
    // Steps of at most 0.3 s (13230 frames at 44100 Hz) let the loops notice a cancel soon, which
    // keeps the destructor's wait short.
    const uint32_t readStep = std::min(totalFrames, static_cast<uint32_t>(sampleRate * 0.1f * 3.0f));
    if (!decoder.seek(totalFrames)) {
        ALOGE("(!decoder.seek(totalFrames)) failed, message: AudioDecoder::seek(%u) error", totalFrames);
        return false;
    }
    std::vector<char> extra;
    extra.reserve(static_cast<size_t>(readStep) * bytesPerFrame);
    const uint32_t extraFrames = readExtraFrames(decoder, readStep, totalFrames, &extra);
    uint32_t adjustedTotal = totalFrames;
    if (extraFrames > 0) {
        adjustedTotal = totalFrames + extraFrames;
        ALOGV("Orignal total frames: %u, adjust frames: %u, current total frames: %u", totalFrames, extraFrames,
              adjustedTotal);
        _totalFrames = adjustedTotal;
    }
    uint32_t remainingFrames = adjustedTotal;
    // Fits in 32 bits, since readExtraFrames keeps the sum within the whole-sound limit.
    const uint32_t dataSize = adjustedTotal * bytesPerFrame;
    if (!decoder.seek(0)) {
        ALOGE("(!decoder.seek(0)) failed, message: AudioDecoder::seek(0) failed!");
        return false;
    }
    _pcmData = static_cast<char*>(calloc(dataSize, 1));
    if (_pcmData == nullptr) {
        return false;
    }
    ALOGV("  id=%u _pcmData alloc: %p", selfId, static_cast<void*>(_pcmData));
    if (!extra.empty()) {
        // The extra frames go at the very end. With 1000 reported stereo frames and 200 extra, the
        // block has 4800 bytes and the last 800 start at byte 4000, right behind the reported
        // part.
        memcpy(_pcmData + (dataSize - extra.size()), extra.data(), extra.size());
    }
    if (_cancelled) {
        return false;
    }
    uint32_t framesRead = decoder.readFixedFrames(std::min(readStep, remainingFrames), _pcmData);
    remainingFrames -= framesRead;
    while (!_cancelled && framesRead < totalFrames) {
        uint32_t frames = std::min(readStep, remainingFrames);
        // remainingFrames counts the extra frames too, so the last step is cut to keep from
        // reading over them. With 20000 reported, 500 extra and a step of 13230, the second step
        // would be 7270 frames and becomes 6770.
        if (framesRead + frames > totalFrames) {
            frames = totalFrames - framesRead;
        }
        const uint32_t n = decoder.read(frames, _pcmData + static_cast<size_t>(framesRead) * bytesPerFrame);
        if (n == 0) {
            break;
        }
        framesRead += n;
        remainingFrames -= n;
    }
    if (_cancelled || decoder.hasReadError()) {
        return false;
    }
    if (framesRead < totalFrames) {
        memset(_pcmData + static_cast<size_t>(framesRead) * bytesPerFrame, 0x00,
               static_cast<size_t>(adjustedTotal - framesRead) * bytesPerFrame);
    }
    ALOGV("pcm buffer was loaded successfully, total frames: %u, total read frames: %u, adjust frames: %u, "
          "remainingFrames: %u",
          adjustedTotal, framesRead, extraFrames, remainingFrames);
    _framesRead = framesRead + extraFrames;
    if (!attachToBuffer(dataSize, where)) {
        return false;
    }
    ALOGV("  id=%u generated alGenBuffers: %u  for _pcmData: %p", selfId, _alBufferId.load(),
          static_cast<void*>(_pcmData));
    ALOGV("  id=%u _pcmData alBufferData: %p", selfId, static_cast<void*>(_pcmData));
    return true;
}

bool AudioCache::attachToBuffer(uint32_t dataSize, const char* where) {
    // Starts as the invalid id, so that a call which makes no buffer leaves a value that
    // deleteBufferOnFailure skips.
    ALuint buffer = kInvalidAlBufferId;
    alGenBuffers(1, &buffer);
    const ALenum error = alGetError();
    _alBufferId = buffer;
    if (error != AL_NO_ERROR) {
        ALOGE("%s: attaching audio to buffer fail: %x", where, error);
        // During an interruption no context is current: the next play decodes again.
        _failedWithoutContext = alcGetCurrentContext() == nullptr;
        return false;
    }
    alBufferData(buffer, _format, _pcmData, static_cast<ALsizei>(dataSize), _sampleRate);
    return true;
}

void AudioCache::deleteBufferOnFailure(uint32_t selfId) {
    const ALuint buffer = _alBufferId;
    if (buffer != kInvalidAlBufferId && alIsBuffer(buffer)) {
        ALOGV("  id=%u readDataTask failed, delete buffer: %u", selfId, buffer);
        alDeleteBuffers(1, &buffer);
    }
    _alBufferId = kInvalidAlBufferId;
}

void AudioCache::addPlayCallback(const std::function<void()>& callback) {
    // Checking the state and adding under one lock loses no play: one added while LOADING is found
    // by invokingPlayCallbacks, which takes this lock after the state has changed. Callbacks run
    // with the lock held, so they must not add a play callback to this same cache.
    std::lock_guard<std::mutex> lock(_playCallbackMutex);
    switch (_state.load()) {
    case State::INITIAL:
    case State::LOADING: _playCallbacks.push_back(callback); break;
    case State::READY:
    case State::FAILED: callback(); break;
    default: ALOGE("Invalid state: %d", static_cast<int>(_state.load())); break;
    }
}

void AudioCache::invokingPlayCallbacks() {
    std::lock_guard<std::mutex> lock(_playCallbackMutex);
    for (auto& callback : _playCallbacks) {
        callback();
    }
    _playCallbacks.clear();
}

// Needs no lock, because the list is touched on the engine thread alone. If the decode ends just
// after the state is read, its delivery is still queued behind this call. A callback added between
// the outcome and that delivery is answered ahead of the older ones.
void AudioCache::addLoadCallback(const std::function<void(bool)>& callback) {
    switch (_state.load()) {
    case State::INITIAL:
    case State::LOADING: _loadCallbacks.push_back(callback); break;
    case State::READY: callback(true); break;
    case State::FAILED: callback(false); break;
    default: ALOGE("Invalid state: %d", static_cast<int>(_state.load())); break;
    }
}

void AudioCache::invokingLoadCallbacks() {
    if (_cancelled) {
        ALOGV("AudioCache (%p) was destroyed, don't invoke preload callback ...", static_cast<void*>(this));
        return;
    }
    // The cache may be gone by the time the queue runs this, so the task carries the weak pointer,
    // and the bare address serves the log line alone.
    WeakPtr<AudioCache> self = _self;
    const void* address = this;
    _mainQueue([self, address]() {
        // Engine thread, where caches are destroyed: the weak pointer is safe to read here.
        AudioCache* cache = self.get();
        if (cache == nullptr || cache->_cancelled) {
            ALOGV("invokingLoadCallbacks perform in engine thread, AudioCache (%p) was destroyed!", address);
            return;
        }
        cache->deliverLoadCallbacks();
    });
}

void AudioCache::deliverLoadCallbacks() {
    // A callback may uncache this very sound: take the list and the outcome first.
    const bool isSuccess = _state == State::READY;
    std::vector<std::function<void(bool)>> callbacks;
    callbacks.swap(_loadCallbacks);
    // They run in the order they were added, so the back end's own callback, which preload adds
    // first, notes a malformed file before the caller hears of the failure.
    for (auto& callback : callbacks) {
        callback(isSuccess);
    }
}

} // namespace velamo
