#define LOG_TAG "AudioEngine-inl"

#include "velamo/audio/apple/AudioEngine-inl.h"

#include "velamo/audio/AudioEngine.h"
#include "velamo/audio/apple/AlsaErrorSilencer.h"
#include "velamo/audio/apple/AudioEngineSessionHandler.h"
#include "velamo/audio/apple/AudioMacros.h"
#include "velamo/audio/apple/PreparedOutput.h"
#include "velamo/audio/apple/ScopedALContext.h"
#include "velamo/audio/apple/SilentOutput.h"
#include "velamo/base/EngineScheduler.h"
#include "velamo/platform/FileUtils.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace velamo {

namespace {

std::atomic<AudioEngineImpl*> s_instance{nullptr};
ALCdevice* s_ALDevice = nullptr;
ALCcontext* s_ALContext = nullptr;
std::unique_ptr<AudioEngineSessionHandler> s_AudioEngineSessionHandler;
AudioDeviceOpener s_deviceOpener;

const ALuint kInvalidSource = static_cast<ALuint>(-1);

// The buffer-completed events of OpenAL Soft's events extension ("AL_SOFT_events", named
// "AL_SOFTX_events" while experimental), which stand in for per-source notifications.
using ALEventProcSoft = void (*)(ALenum eventType, ALuint object, ALuint param, ALsizei length,
                                 const ALchar* message, void* userParam);
using ALEventControlSoft = void (*)(ALsizei count, const ALenum* types, ALboolean enable);
using ALEventCallbackSoft = void (*)(ALEventProcSoft callback, void* userParam);

const ALuint kAlBuffersProcessedNotification = AL_BUFFERS_PROCESSED;

struct BufferEvents {
    ALEventCallbackSoft callback = nullptr;
    ALEventControlSoft control = nullptr;
    ALenum bufferCompleted = 0;
};

BufferEvents findBufferEvents() {
    BufferEvents events;
    if (!alIsExtensionPresent("AL_SOFT_events") && !alIsExtensionPresent("AL_SOFTX_events")) {
        return events;
    }
    events.callback = reinterpret_cast<ALEventCallbackSoft>(alGetProcAddress("alEventCallbackSOFT"));
    events.control = reinterpret_cast<ALEventControlSoft>(alGetProcAddress("alEventControlSOFT"));
    events.bufferCompleted = alGetEnumValue("AL_EVENT_TYPE_BUFFER_COMPLETED_SOFT");
    alGetError();
    return events;
}

// OpenAL's event thread.
void onALEvent(ALenum eventType, ALuint object, ALuint /*param*/, ALsizei /*length*/, const ALchar* /*message*/,
               void* userParam) {
    static const ALenum bufferCompleted = alGetEnumValue("AL_EVENT_TYPE_BUFFER_COMPLETED_SOFT");
    if (eventType == bufferCompleted) {
        AudioEngineImpl::myAlSourceNotificationCallback(object, kAlBuffersProcessedNotification, userParam);
    }
}

// Without the extension streaming players still refill after their timed wait.
void enableBufferEvents(bool enable) {
    const BufferEvents events = findBufferEvents();
    if (events.callback == nullptr || events.control == nullptr || events.bufferCompleted == 0 ||
        events.bufferCompleted == -1) {
        return;
    }
    events.control(1, &events.bufferCompleted, enable ? AL_TRUE : AL_FALSE);
    events.callback(enable ? onALEvent : nullptr, nullptr);
}

} // namespace

AudioEngineImpl::AudioEngineImpl() : _mainQueue(EngineScheduler::mainQueue(Scheduler::PostedWork::BoundToVM)) {
    s_instance = this;
}

AudioEngineImpl::~AudioEngineImpl() {
    if (auto scheduler = _weakScheduler.lock()) {
        scheduler->unschedule("AudioEngine", this);
    }
    if (_silentOutput != nullptr) {
        _silentOutput->stop();
    }
    if (s_ALContext != nullptr) {
        // The context may be dropped by an interruption: the caches still delete their buffers in it.
        alcMakeContextCurrent(s_ALContext);
        enableBufferEvents(false);
        alDeleteSources(MAX_AUDIOINSTANCES, _sourceIds);
        _caches.clear();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(s_ALContext);
    }
    if (_silentOutput != nullptr) {
        _silentOutput.reset();
    } else if (s_ALDevice != nullptr) {
        alcCloseDevice(s_ALDevice);
    }
    s_AudioEngineSessionHandler.reset();
    s_instance = nullptr;
    s_ALContext = nullptr;
    s_ALDevice = nullptr;
}

ALCcontext* AudioEngineImpl::getALContext() { return s_ALContext; }

void AudioEngineImpl::setDeviceOpener(AudioDeviceOpener opener) { s_deviceOpener = std::move(opener); }

ALCdevice* AudioEngineImpl::openDevice() {
    if (s_deviceOpener.openDevice) {
        return s_deviceOpener.openDevice();
    }
    ALCdevice* device = nullptr;
    {
        AlsaErrorSilencer quiet;
        device = alcOpenDevice(nullptr);
    }
    if (device != nullptr) {
        return device;
    }
    // No sound card (or none that opens): sounds play on into an output that goes nowhere, so
    // games keep their timing and the engine does not try the device again for every sound.
    _silentOutput = SilentOutput::open();
    if (_silentOutput == nullptr) {
        return nullptr;
    }
    std::fputs("no audio device: sound off\n", stderr);
    return _silentOutput->device();
}

const ALCint* AudioEngineImpl::contextAttributes() const {
    if (_silentOutput != nullptr) {
        return _silentOutput->contextAttributes();
    }
    return s_deviceOpener.contextAttributes.empty() ? nullptr : s_deviceOpener.contextAttributes.data();
}

bool AudioEngineImpl::init() {
    s_AudioEngineSessionHandler = std::make_unique<AudioEngineSessionHandler>();
    // The default output may have been opened ahead, off the main thread; a test's own device wins.
    PreparedOutput::Output prepared;
    if (s_deviceOpener.openDevice) {
        PreparedOutput::discard();
    } else {
        prepared = PreparedOutput::take();
    }
    s_ALDevice = prepared.device != nullptr ? prepared.device : openDevice();
    if (s_ALDevice == nullptr) {
        return false;
    }
    s_ALContext = prepared.context != nullptr ? prepared.context : alcCreateContext(s_ALDevice, contextAttributes());
    if (_silentOutput != nullptr && !_silentOutput->start()) {
        ALOGE("%s:cannot start the silent output's mixing thread", __PRETTY_FUNCTION__);
        return false;
    }
    alcMakeContextCurrent(s_ALContext);
    alGenSources(MAX_AUDIOINSTANCES, _sourceIds);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ALOGE("%s:generating sources failed! error = %x", __PRETTY_FUNCTION__, error);
        return false;
    }
    for (ALuint source : _sourceIds) {
        _freeSources.push_back(source);
    }
    enableBufferEvents(true);
    // The first buffer is made here, on the engine thread, before any decode thread makes one.
    ALuint warmUp = 0;
    alGenBuffers(1, &warmUp);
    alDeleteBuffers(1, &warmUp);
    _weakScheduler = EngineScheduler::get();
    ALOGI("OpenAL was initialized successfully!");
    return true;
}

// A failure only for lack of a context is tried again once the context is back and no player
// still holds the failed sound.
bool AudioEngineImpl::isCacheRetryable(const AudioCache& cache) const {
    if (cache.state() != AudioCache::State::FAILED || !cache.isRetryable() || alcGetCurrentContext() == nullptr) {
        return false;
    }
    for (const auto& entry : _players) {
        if (entry.second->cache() == &cache) {
            return false;
        }
    }
    return true;
}

void AudioEngineImpl::queueDecodeTask(AudioCache* cache) {
    // Dropped unrun (the pool stopped first): the last copy of the task releases the cache's wait.
    struct Ticket {
        AudioCache* cache;
        std::atomic<bool> ran{false};
        explicit Ticket(AudioCache* c) : cache(c) {}
        ~Ticket() {
            if (!ran) {
                cache->skipReadDataTask();
            }
        }
    };
    auto ticket = std::make_shared<Ticket>(cache);
    const uint32_t cacheId = cache->id();
    // Decode thread. The cache's own cancel flag, not a weak pointer: the cache outlives this task
    // (its destructor waits for the decode to end), and a weak pointer is only read on the engine thread.
    AudioEngine::addTask([ticket, cacheId]() {
        ticket->ran = true;
        if (ticket->cache->isCancelled()) {
            ALOGV("AudioCache (id=%u) was destroyed, no need to launch readDataTask.", cacheId);
            ticket->cache->skipReadDataTask();
            return;
        }
        ticket->cache->readDataTask(cacheId);
    });
}

void AudioEngineImpl::noteMalformed(const std::string& filePath) {
    // An earlier load callback may have uncached the sound already.
    const auto it = _caches.find(filePath);
    if (it != _caches.end() && it->second.state() == AudioCache::State::FAILED && it->second.isMalformed()) {
        _malformedPaths.insert(it->second.fileFullPath());
    }
}

AudioCache* AudioEngineImpl::preload(const std::string& filePath, std::function<void(bool)> callback) {
    auto it = _caches.find(filePath);
    if (it != _caches.end() && isCacheRetryable(it->second)) {
        _caches.erase(it);
        it = _caches.end();
    }
    if (it != _caches.end()) {
        if (callback) {
            it->second.addLoadCallback(callback);
        }
        return &it->second;
    }
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filePath);
    AudioCache* audioCache = &_caches.try_emplace(filePath, fullPath, _mainQueue).first->second;
    if (_malformedPaths.count(fullPath) != 0) {
        audioCache->failUndecoded();
        if (callback) {
            audioCache->addLoadCallback(callback);
        }
        return audioCache;
    }
    audioCache->addLoadCallback([this, filePath](bool loaded) {
        if (!loaded) {
            noteMalformed(filePath);
        }
    });
    // Added before the decode starts: a decode that ends at once still answers through the main
    // queue, never inside this call (and never after the sound was uncached).
    if (callback) {
        audioCache->addLoadCallback(callback);
    }
    queueDecodeTask(audioCache);
    return audioCache;
}

ALuint AudioEngineImpl::findValidSource() {
    if (_freeSources.empty()) {
        return kInvalidSource;
    }
    const ALuint source = _freeSources.front();
    _freeSources.pop_front();
    return source;
}

void AudioEngineImpl::scheduleUpdate() {
    if (!_needScheduleUpdate) {
        return;
    }
    _needScheduleUpdate = false;
    if (auto scheduler = _weakScheduler.lock()) {
        scheduler->schedule([this](float dt) { update(dt); }, this, 0.05f, false, "AudioEngine");
    }
}

int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume) {
    if (s_ALDevice == nullptr) {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    const ALuint source = findValidSource();
    if (source == kInvalidSource) {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    AudioCache* audioCache = preload(filePath, nullptr);
    std::unique_ptr<AudioPlayer> player(new (std::nothrow) AudioPlayer(source, audioCache, loop, volume));
    if (player == nullptr) {
        _freeSources.push_back(source);
        return AudioEngine::INVALID_AUDIO_ID;
    }
    const int audioID = _nextAudioId;
    {
        std::lock_guard<std::mutex> lock(_playersMutex);
        _players.emplace(audioID, std::move(player));
    }
    audioCache->addPlayCallback([this, audioCache, audioID]() { _play2d(audioCache, audioID); });
    scheduleUpdate();
    ++_nextAudioId;
    return audioID;
}

void AudioEngineImpl::_play2d(AudioCache* cache, int audioID) {
    // On the decode thread the cache is alive until this callback returns: its decode has not ended.
    if (cache->isCancelled() || cache->state() != AudioCache::State::READY) {
        ALOGD("AudioEngineImpl::_play2d, cache was destroyed or not ready!");
        std::lock_guard<std::mutex> lock(_playersMutex);
        auto it = _players.find(audioID);
        if (it != _players.end()) {
            it->second->markForRemoval();
        }
        return;
    }
    std::lock_guard<std::mutex> lock(_playersMutex);
    auto it = _players.find(audioID);
    if (it == _players.end() || !it->second->play2d()) {
        return;
    }
    if (it->second->isStreaming()) {
        std::lock_guard<std::mutex> streamingLock(_streamingPlayersMutex);
        _streamingPlayers[it->second->source()] = it->second.get();
    }
    _mainQueue([audioID]() {
        auto info = AudioEngine::_audioIDInfoMap.find(audioID);
        if (info != AudioEngine::_audioIDInfoMap.end()) {
            info->second.state = AudioEngine::AudioState::PLAYING;
        }
    });
}

void AudioEngineImpl::setVolume(int audioID, float volume) {
    auto it = _players.find(audioID);
    if (it == _players.end()) {
        return;
    }
    AudioPlayer& player = *it->second;
    player.setVolume(volume);
    if (player.isReady()) {
        alSourcef(player.source(), AL_GAIN, volume);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            ALOGE("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        }
    }
}

void AudioEngineImpl::setLoop(int audioID, bool loop) {
    auto it = _players.find(audioID);
    if (it == _players.end()) {
        return;
    }
    AudioPlayer& player = *it->second;
    // Not started, or streaming: the player reads the flag itself, when it starts or refills.
    if (!player.isReady() || player.isStreaming()) {
        player.setLoop(loop);
    } else {
        alSourcei(player.source(), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            ALOGE("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        }
    }
}

bool AudioEngineImpl::sourceCall(int audioID, void (*call)(ALuint), const char* where) {
    auto it = _players.find(audioID);
    if (it == _players.end()) {
        return false;
    }
    call(it->second->source());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ALOGE("%s: audio id = %d, error = %x", where, audioID, error);
        return false;
    }
    return true;
}

bool AudioEngineImpl::pause(int audioID) {
    return sourceCall(audioID, alSourcePause, __PRETTY_FUNCTION__);
}

bool AudioEngineImpl::resume(int audioID) {
    return sourceCall(audioID, alSourcePlay, __PRETTY_FUNCTION__);
}

void AudioEngineImpl::stop(int audioID) {
    auto it = _players.find(audioID);
    if (it == _players.end()) {
        return;
    }
    // A stop during an interruption still stops the source, detaches and deletes its buffers:
    // the source goes back to the free list and must not play on when the context returns.
    ScopedALContext context(s_ALContext);
    it->second->destroy();
    update(0.0f);
}

void AudioEngineImpl::stopAll() {
    ScopedALContext context(s_ALContext);
    for (auto& entry : _players) {
        entry.second->destroy();
    }
    update(0.0f);
}

float AudioEngineImpl::getDuration(int audioID) {
    auto it = _players.find(audioID);
    if (it != _players.end() && it->second->isReady()) {
        return it->second->cache()->duration();
    }
    return AudioEngine::TIME_UNKNOWN;
}

float AudioEngineImpl::getDurationFromFile(const std::string& filePath) {
    auto it = _caches.find(filePath);
    if (it == _caches.end()) {
        preload(filePath, nullptr);
        return AudioEngine::TIME_UNKNOWN;
    }
    return it->second.duration();
}

float AudioEngineImpl::getCurrentTime(int audioID) {
    auto it = _players.find(audioID);
    if (it == _players.end() || !it->second->isReady()) {
        return 0.0f;
    }
    AudioPlayer& player = *it->second;
    if (player.isStreaming()) {
        return player.getTime();
    }
    float time = 0.0f;
    alGetSourcef(player.source(), AL_SEC_OFFSET, &time);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ALOGE("%s, audio id:%d,error code:%x", __PRETTY_FUNCTION__, audioID, error);
        return 0.0f;
    }
    return time;
}

bool AudioEngineImpl::setCurrentTime(int audioID, float time) {
    auto it = _players.find(audioID);
    if (it == _players.end() || !it->second->isReady()) {
        return false;
    }
    AudioPlayer& player = *it->second;
    if (player.isStreaming()) {
        return player.setTime(time);
    }
    const AudioCache& cache = *player.cache();
    if (cache.framesRead() != cache.totalFrames() &&
        time * static_cast<float>(cache.sampleRate()) > static_cast<float>(cache.framesRead())) {
        ALOGE("%s: audio id = %d", __PRETTY_FUNCTION__, audioID);
        return false;
    }
    alSourcef(player.source(), AL_SEC_OFFSET, time);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ALOGE("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        // The source did not move: the caller must not believe it did.
        return false;
    }
    return true;
}

void AudioEngineImpl::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback) {
    auto it = _players.find(audioID);
    if (it != _players.end()) {
        it->second->setFinishCallback(callback);
    }
}

// Removes the player at *it (advancing it), gives its source back and, for a sound that ended by
// itself, posts its finish callback.
void AudioEngineImpl::finishPlayer(std::unordered_map<int, std::unique_ptr<AudioPlayer>>::iterator* it, bool ended) {
    const int audioID = (*it)->first;
    std::string filePath;
    std::function<void(int, const std::string&)> callback;
    if (ended && (*it)->second->finishCallback()) {
        callback = (*it)->second->finishCallback();
        auto info = AudioEngine::_audioIDInfoMap.find(audioID);
        if (info != AudioEngine::_audioIDInfoMap.end()) {
            filePath = *info->second.filePath;
        }
    }
    AudioEngine::remove(audioID);
    std::unique_ptr<AudioPlayer> player;
    {
        std::lock_guard<std::mutex> lock(_playersMutex);
        player = std::move((*it)->second);
        *it = _players.erase(*it);
    }
    {
        std::lock_guard<std::mutex> lock(_streamingPlayersMutex);
        auto streaming = _streamingPlayers.find(player->source());
        if (streaming != _streamingPlayers.end() && streaming->second == player.get()) {
            _streamingPlayers.erase(streaming);
        }
    }
    if (callback) {
        _mainQueue([audioID, callback, filePath]() { callback(audioID, filePath); });
    }
    const ALuint source = player->source();
    player.reset();
    _freeSources.push_back(source);
}

void AudioEngineImpl::update(float /*dt*/) {
    for (auto it = _players.begin(); it != _players.end();) {
        AudioPlayer& player = *it->second;
        ALint sourceState = AL_INITIAL;
        alGetSourcei(player.source(), AL_SOURCE_STATE, &sourceState);
        // A query that fails (no context during an interruption) does not mean the sound ended.
        const bool stopped = alGetError() == AL_NO_ERROR && sourceState == AL_STOPPED;
        if (player.isRemovable()) {
            finishPlayer(&it, false);
        } else if (player.isReady() && stopped) {
            finishPlayer(&it, true);
        } else {
            ++it;
        }
    }
    if (_players.empty()) {
        _needScheduleUpdate = true;
        if (auto scheduler = _weakScheduler.lock()) {
            scheduler->unschedule("AudioEngine", this);
        }
    }
}

// The caches delete their buffers even during an interruption.
void AudioEngineImpl::uncache(const std::string& filePath) {
    ScopedALContext context(s_ALContext);
    const auto it = _caches.find(filePath);
    if (it != _caches.end()) {
        _malformedPaths.erase(it->second.fileFullPath());
        _caches.erase(it);
    }
}

void AudioEngineImpl::uncacheAll() {
    ScopedALContext context(s_ALContext);
    _malformedPaths.clear();
    _caches.clear();
}

void AudioEngineImpl::cancelDecodes() {
    for (auto& entry : _caches) {
        entry.second.cancelDecode();
    }
}

void AudioEngineImpl::myAlSourceNotificationCallback(ALuint sid, ALuint notificationID, void* /*userData*/) {
    AudioEngineImpl* instance = s_instance;
    if (notificationID != kAlBuffersProcessedNotification || instance == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(instance->_streamingPlayersMutex);
    auto it = instance->_streamingPlayers.find(sid);
    if (it != instance->_streamingPlayers.end()) {
        it->second->wakeupRotateThread();
    }
}

} // namespace velamo
