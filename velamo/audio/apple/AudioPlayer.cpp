// Plays a cached sound on an OpenAL source. When the cache reports no queue chunks, play2d
// attaches its one buffer; otherwise it queues three chunks and starts the rotate thread, which
// decodes the same file and refills buffers as they are played out. _play2dMutex spans a whole
// play2d, so destroy can wait for one in progress; _sleepMutex orders _isDestroyed against the
// thread's start and its sleep. destroy raises that flag, joins the thread, and only then stops
// the source and takes its buffers away.
#define LOG_TAG "AudioPlayer"

#include "velamo/audio/apple/AudioPlayer.h"

#include "velamo/audio/apple/AudioCache.h"
#include "velamo/audio/apple/AudioDecoder.h"
#include "velamo/audio/apple/AudioMacros.h"

#include <chrono>
#include <vector>

namespace velamo {

namespace {

// Engine thread: players are only made there.
uint32_t s_nextPlayerId = 0;

} // namespace

AudioPlayer::AudioPlayer(ALuint source, AudioCache* cache, bool loop, float volume)
    : _alSource(source), _audioCache(cache), _id(++s_nextPlayerId), _volume(volume), _loop(loop) {}

// destroy comes first because OpenAL refuses to delete a buffer still attached to a source.
// _streamingSource says that the three ids were generated.
AudioPlayer::~AudioPlayer() {
    destroy();
    if (_streamingSource) {
        alDeleteBuffers(3, _bufferIds);
    }
}

void AudioPlayer::destroy() {
    {
        std::lock_guard<std::mutex> lock(_sleepMutex);
        if (_isDestroyed) {
            return;
        }
        _isDestroyed = true;
        _sleepCondition.notify_all();
    }
    // No wait for the decode: its play callback reaches this player only under the back end's
    // players lock while the player is listed, so a play2d that starts later sees _isDestroyed, and
    // one already running finishes here first.
    std::lock_guard<std::mutex> lock(_play2dMutex);
    // Bounded: the rotate thread checks _isDestroyed after every refill and wakes from its sleep
    // at the notification above.
    _rotateBufferThread.join();
    // Stop before detach: OpenAL rejects a change of AL_BUFFER on a playing or paused source.
    // Setting it to 0 also drops the whole queue.
    alSourceStop(_alSource);
    CHECK_AL_ERROR_DEBUG();
    alSourcei(_alSource, AL_BUFFER, 0);
    CHECK_AL_ERROR_DEBUG();
    _removeByAudioEngine = true;
    _ready = false;
}

bool AudioPlayer::queueStreamingBuffers(const char* where) {
    alGenBuffers(3, _bufferIds);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ALOGE("%s:alGenBuffers error code:%x", where, error);
        return false;
    }
    for (uint32_t index = 0; index < 3; ++index) {
        alBufferData(_bufferIds[index], _audioCache->format(), _audioCache->queueBuffer(index),
                     static_cast<ALsizei>(_audioCache->queueBufferSize(index)), _audioCache->sampleRate());
    }
    CHECK_AL_ERROR_DEBUG();
    // Set only after the ids exist: from here play2d queues them and the destructor deletes them,
    // even if the start fails later.
    _streamingSource = true;
    return true;
}

bool AudioPlayer::play2d() {
    std::lock_guard<std::mutex> playLock(_play2dMutex);
    bool ret = false;
    do {
        if (_audioCache->state() != AudioCache::State::READY) {
            ALOGE("alBuffer isn't ready for play!");
            break;
        }
        alSourcei(_alSource, AL_BUFFER, 0);
        CHECK_AL_ERROR_DEBUG();
        alSourcef(_alSource, AL_PITCH, 1.0f);
        CHECK_AL_ERROR_DEBUG();
        alSourcef(_alSource, AL_GAIN, _volume);
        CHECK_AL_ERROR_DEBUG();
        alSourcei(_alSource, AL_LOOPING, AL_FALSE);
        CHECK_AL_ERROR_DEBUG();
        // Zero frames per chunk means the whole sound is in the cache's buffer, and the source can
        // loop it itself. A streamed sound keeps AL_LOOPING off, as a looping source does not
        // report its buffers processed; the rotate thread loops by seeking to frame 0.
        if (_audioCache->queueBufferFrames() == 0) {
            if (_loop) {
                alSourcei(_alSource, AL_LOOPING, AL_TRUE);
                CHECK_AL_ERROR_DEBUG();
            }
        } else if (!queueStreamingBuffers(__PRETTY_FUNCTION__)) {
            break;
        }
        {
            std::unique_lock<std::mutex> sleepLock(_sleepMutex);
            // Checked and acted on under one lock: destroy either raised the flag before, and
            // nothing starts, or raises it after alSourcePlay, and its stop then comes after the
            // play.
            if (_isDestroyed) {
                break;
            }
            if (_streamingSource) {
                alSourceQueueBuffers(_alSource, 3, _bufferIds);
                CHECK_AL_ERROR_DEBUG();
                // The three queued chunks end at frame 3 x _queBufferFrames: refills go on from there.
                const int offsetFrame = static_cast<int>(3 * _audioCache->queueBufferFrames());
                if (!_rotateBufferThread.start("audio stream",
                                               [this, offsetFrame] { rotateBufferThread(offsetFrame); })) {
                    ALOGE("%s:cannot start the streaming thread", __PRETTY_FUNCTION__);
                    break;
                }
            } else {
                alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(_audioCache->alBufferId()));
                CHECK_AL_ERROR_DEBUG();
            }
            alSourcePlay(_alSource);
        }
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            ALOGE("%s:alSourcePlay error code:%x", __PRETTY_FUNCTION__, error);
            break;
        }
        ALint state = 0;
        alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            break;
        }
        _ready = true;
        ret = true;
    } while (false);
    if (!ret) {
        _removeByAudioEngine = true;
    }
    return ret;
}

// Rotate thread.
void AudioPlayer::refillProcessedBuffers(AudioDecoder& decoder, char* block, uint32_t framesPerBlock,
                                         bool* needToExitThread) {
    ALint processed = 0;
    alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    while (processed-- > 0) {
        // A pending setTime replaces the clock step: 2.5 s at 44100 Hz seeks to frame 110250.
        // Otherwise the time moves on by 0.1 s per buffer; with a duration of 5 s, 4.95 becomes
        // 5.05, which is cut to 5 or, when looping, to 0.
        if (_timeDirty) {
            _timeDirty = false;
            decoder.seek(static_cast<uint32_t>(_currentTime * static_cast<float>(decoder.getSampleRate())));
        } else {
            float time = _currentTime + 0.1f;
            if (time > _audioCache->duration()) {
                time = _loop ? 0.0f : _audioCache->duration();
            }
            _currentTime = time;
        }
        uint32_t framesRead = decoder.readFixedFrames(framesPerBlock, block);
        // Zero frames without a read error is the end of the file, so a loop rewinds and reads
        // again; after an error the stream ends instead.
        if (framesRead == 0 && !decoder.hasReadError() && _loop) {
            decoder.seek(0);
            framesRead = decoder.readFixedFrames(framesPerBlock, block);
        }
        // Leaves before the unqueue, so the chunks still queued play to their end.
        if (framesRead == 0) {
            *needToExitThread = true;
            break;
        }
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_alSource, 1, &buffer);
        CHECK_AL_ERROR_DEBUG();
        alBufferData(buffer, _audioCache->format(), block, static_cast<ALsizei>(framesRead * bytesPerFrame),
                     static_cast<ALsizei>(decoder.getSampleRate()));
        CHECK_AL_ERROR_DEBUG();
        alSourceQueueBuffers(_alSource, 1, &buffer);
        CHECK_AL_ERROR_DEBUG();
    }
}

// Rotate thread.
void AudioPlayer::rotateBufferThread(int offsetFrame) {
    AudioDecoder decoder;
    do {
        if (!decoder.open(_audioCache->fileFullPath().c_str())) {
            break;
        }
        const uint32_t framesPerBlock = _audioCache->queueBufferFrames();
        std::vector<char> block(static_cast<size_t>(framesPerBlock) * decoder.getBytesPerFrame(), 0);
        if (offsetFrame != 0) {
            decoder.seek(static_cast<uint32_t>(offsetFrame));
        }
        bool needToExitThread = false;
        while (!_isDestroyed) {
            ALint sourceState = 0;
            alGetSourcei(_alSource, AL_SOURCE_STATE, &sourceState);
            if (sourceState == AL_PLAYING) {
                refillProcessedBuffers(decoder, block.data(), framesPerBlock, &needToExitThread);
            }
            std::unique_lock<std::mutex> lock(_sleepMutex);
            if (_isDestroyed || needToExitThread) {
                break;
            }
            // A buffer played out during the refill has set the flag, so the sleep is skipped and
            // the next pass follows at once.
            if (!_needWakeupRotateThread) {
                _sleepCondition.wait_for(lock, std::chrono::milliseconds(75));
            }
            _needWakeupRotateThread = false;
        }
    } while (false);
    ALOGV("Exit rotate buffer thread ...");
    decoder.close();
}

// Takes no lock, so OpenAL's event thread does not wait here; a notification that slips in just
// before the sleep costs at most its 75 ms.
void AudioPlayer::wakeupRotateThread() {
    _needWakeupRotateThread = true;
    _sleepCondition.notify_all();
}

bool AudioPlayer::setLoop(bool loop) {
    if (!_isDestroyed) {
        _loop = loop;
        return true;
    }
    return false;
}

bool AudioPlayer::setTime(float time) {
    if (!_isDestroyed && time >= 0.0f && time < _audioCache->duration()) {
        // Time before flag: the refill reads them the other way round, so a flag it sees comes
        // with this time. The seek waits for the next refill, after the chunks already queued.
        _currentTime = time;
        _timeDirty = true;
        return true;
    }
    return false;
}

} // namespace velamo
