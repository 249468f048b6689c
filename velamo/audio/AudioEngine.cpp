/*
 * Keeps the records of playing sounds and decides which new ones may start, while AudioEngineImpl
 * does the playing. play2d builds the engine on demand, checks the instance cap and the profile's
 * limits, then files the new id under its path, in its record and in its profile. Every removal
 * has to undo these three entries together. Decoding runs on a small thread pool; end() stops the
 * sounds and joins the pool before it deletes the engine.
 */
#include "velamo/audio/AudioEngine.h"

#include "velamo/audio/apple/AudioEngine-inl.h"
#include "velamo/audio/apple/PreparedOutput.h"
#include "velamo/base/VLLog.h"
#include "velamo/base/vlUtils.h"
#include "velamo/platform/FileUtils.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velamo {

namespace {

// Both the starting cap and its ceiling: setMaxAudioInstance accepts 1 to 24.
const int kMaxInstances = 24;
// Used twice: a minDelay no larger than this switches the check off, and a lastPlayTime no larger
// than this means the profile has not played yet.
const double kDelayThreshold = 0.0001;
const int kDecodeThreads = 4;

std::function<double()> s_clock;

double now() { return s_clock ? s_clock() : utils::gettime(); }

// 1.5 becomes 1 and -0.2 becomes 0. The argument order matters for NaN: the comparison with 0 is
// false, so max returns 0.
float clampVolume(float volume) { return std::min(1.0f, std::max(0.0f, volume)); }

} // namespace

const int AudioEngine::INVALID_AUDIO_ID = -1;
const float AudioEngine::TIME_UNKNOWN = -1.0f;

// AudioInfo::filePath points at the keys of this map. Its nodes do not move on a rehash, so such a
// pointer holds until the entry is erased.
std::unordered_map<std::string, std::list<int>> AudioEngine::_audioPathIDMap;
// Records and callers hold pointers to these helpers; nothing here erases an entry, so they
// outlast even end().
std::unordered_map<std::string, AudioEngine::ProfileHelper> AudioEngine::_audioPathProfileHelperMap;
std::unordered_map<int, AudioEngine::AudioInfo> AudioEngine::_audioIDInfoMap;
// Ids paused by onPause and still waiting for onResume.
std::vector<int> AudioEngine::_breakAudioID;
std::unique_ptr<AudioEngine::ProfileHelper> AudioEngine::_defaultProfileHelper;
int AudioEngine::_maxInstances = kMaxInstances;
bool AudioEngine::_isEnabled = true;
AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;
uint32_t AudioEngine::_onPauseListenerID = 0;
uint32_t AudioEngine::_onResumeListenerID = 0;
std::unique_ptr<AudioEngine::AudioEngineThreadPool> AudioEngine::s_threadPool;

// ---- decode pool -------------------------------------------------------------------------------

AudioEngine::AudioEngineThreadPool::AudioEngineThreadPool(int threads) {
    for (int index = 0; index < threads; ++index) {
        shim::Thread worker;
        // The worker may enter threadFunc before this constructor returns; that works because the
        // queue, mutex and condition are already constructed. The captured this is why the pool
        // must not be copied.
        if (!worker.start("audio decode", [this] { threadFunc(); })) {
            log("AudioEngine: cannot start decode thread %d: %s", index, std::strerror(worker.error()));
            // Workers already started are kept, so the pool may be smaller than asked for, or
            // empty.
            break;
        }
        _workers.push_back(std::move(worker));
    }
}

AudioEngine::AudioEngineThreadPool::~AudioEngineThreadPool() {
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        // Set under the mutex, so a worker that has just found the queue empty cannot miss the
        // notification between its check and its wait.
        _stop = true;
        _taskCondition.notify_all();
    }
    // The lock is released by now: a worker needs the mutex to see _stop, and joining while
    // holding it would deadlock.
    for (shim::Thread& worker : _workers) {
        worker.join();
    }
}

void AudioEngine::AudioEngineThreadPool::addTask(const std::function<void()>& task) {
    std::lock_guard<std::mutex> lock(_queueMutex);
    _taskQueue.push(task);
    _taskCondition.notify_one();
}

// Worker thread.
void AudioEngine::AudioEngineThreadPool::threadFunc() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            // Checked before the queue, so tasks still waiting at shutdown are dropped rather than
            // run.
            if (_stop) {
                break;
            }
            if (_taskQueue.empty()) {
                _taskCondition.wait(lock);
                // Goes back to test both _stop and the queue again, which also covers spurious
                // wakeups and a task that another worker took first.
                continue;
            }
            task = std::move(_taskQueue.front());
            _taskQueue.pop();
        }
        // Runs outside the lock, so other workers can take tasks and the main thread can add them
        // meanwhile.
        task();
    }
}

// ---- life cycle --------------------------------------------------------------------------------

bool AudioEngine::lazyInit() {
    // The engine and the pool are created separately: if only the pool fails, the engine stays and
    // the next call retries just the pool. The result is true only when both exist.
    if (_audioEngineImpl == nullptr) {
        _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
        if (_audioEngineImpl == nullptr || !_audioEngineImpl->init()) {
            delete _audioEngineImpl;
            // Back to null, so later calls see no engine and try again instead of using a
            // half-initialized one.
            _audioEngineImpl = nullptr;
            return false;
        }
        _onPauseListenerID = EventDispatcher::addCustomEventListener("event_on_pause", AudioEngine::onPause);
        _onResumeListenerID = EventDispatcher::addCustomEventListener("event_on_resume", AudioEngine::onResume);
    }
    if (s_threadPool == nullptr) {
        s_threadPool.reset(new (std::nothrow) AudioEngineThreadPool(kDecodeThreads));
        // Without a worker no sound would ever decode: fail now, and ask again next time.
        if (s_threadPool != nullptr && !s_threadPool->hasWorkers()) {
            s_threadPool.reset();
        }
    }
    return s_threadPool != nullptr;
}

void AudioEngine::end() {
    // Comes first because it needs the engine, and because it clears the records that point into
    // the default profile freed below.
    stopAll();
    // Running decodes stop at their next step, so joining the pool waits for one step at most.
    if (_audioEngineImpl != nullptr) {
        _audioEngineImpl->cancelDecodes();
    }
    // Destroying the pool joins its workers, so no task is still running when the engine is
    // deleted.
    s_threadPool.reset();
    delete _audioEngineImpl;
    _audioEngineImpl = nullptr;
    // An output opened ahead for a game that never played a sound closes with the engine.
    PreparedOutput::discard();
    // Pointers from getDefaultProfile() become invalid here.
    _defaultProfileHelper.reset();
    // Zero stands for no listener, so calling end() twice removes nothing twice.
    if (_onPauseListenerID != 0) {
        EventDispatcher::removeCustomEventListener("event_on_pause", _onPauseListenerID);
        _onPauseListenerID = 0;
    }
    if (_onResumeListenerID != 0) {
        EventDispatcher::removeCustomEventListener("event_on_resume", _onResumeListenerID);
        _onResumeListenerID = 0;
    }
}

void AudioEngine::prepareOutput() { PreparedOutput::start(); }

void AudioEngine::setClock(std::function<double()> clock) { s_clock = std::move(clock); }

void AudioEngine::addTask(const std::function<void()>& task) {
    lazyInit();
    // The task is dropped without a report when the engine or the pool could not be made.
    if (_audioEngineImpl != nullptr && s_threadPool != nullptr) {
        s_threadPool->addTask(task);
    }
}

// ---- playing -----------------------------------------------------------------------------------

AudioEngine::ProfileHelper* AudioEngine::chooseProfile(const AudioProfile* profile, bool* refused) {
    // Null until getDefaultProfile() has been called once; until then a play without a profile is
    // limited only by the global cap.
    ProfileHelper* chosen = _defaultProfileHelper.get();
    // Passing the default profile's own pointer selects it directly, so it needs no name. Any
    // other profile is looked up by name, and an empty name is refused.
    if (profile != nullptr && (chosen == nullptr || profile != &chosen->profile)) {
        if (profile->name.empty()) {
            *refused = true;
            return nullptr;
        }
        chosen = &_audioPathProfileHelperMap[profile->name];
        // Replaces the limits stored under this name but keeps the helper's ids and last play
        // time, so sounds already playing count against the new limits.
        chosen->profile = *profile;
    }
    return chosen;
}

bool AudioEngine::admitted(const std::string& filePath, ProfileHelper* profileHelper) {
    // Counts every held record, paused and initializing sounds included.
    if (static_cast<int>(_audioIDInfoMap.size()) >= _maxInstances) {
        log("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return false;
    }
    if (profileHelper == nullptr) {
        return true;
    }
    const AudioProfile& profile = profileHelper->profile;
    if (profile.maxInstances != 0 && profileHelper->audioIDs.size() >= profile.maxInstances) {
        log("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
        return false;
    }
    if (profile.minDelay > kDelayThreshold) {
        const double currTime = now();
        // The bound is inclusive: with minDelay 0.5 and a last play at 10.0, a play at 10.5 is
        // refused and one at 10.75 is accepted.
        if (profileHelper->lastPlayTime > kDelayThreshold && currTime - profileHelper->lastPlayTime <= profile.minDelay) {
            log("Fail to play %s cause by limited minimum delay", filePath.c_str());
            return false;
        }
    }
    return true;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile) {
    // The order matters: lazyInit() has to succeed before _audioEngineImpl is used below, and a
    // disabled engine is never created from here.
    if (!_isEnabled || !lazyInit() || !FileUtils::getInstance()->isFileExist(filePath)) {
        return INVALID_AUDIO_ID;
    }
    bool refused = false;
    ProfileHelper* profileHelper = chooseProfile(profile, &refused);
    if (refused || !admitted(filePath, profileHelper)) {
        return INVALID_AUDIO_ID;
    }
    volume = clampVolume(volume);
    const int audioID = _audioEngineImpl->play2d(filePath, loop, volume);
    if (audioID == INVALID_AUDIO_ID) {
        return audioID;
    }
    // try_emplace leaves an existing list alone, so several sounds of one file share an entry and
    // its key.
    auto pathEntry = _audioPathIDMap.try_emplace(filePath).first;
    pathEntry->second.push_back(audioID);
    // The new record starts as INITIALIZING, a state in which pausing, seeking and asking for the
    // duration have no effect.
    AudioInfo& info = _audioIDInfoMap[audioID];
    info.volume = volume;
    info.loop = loop;
    info.filePath = &pathEntry->first;
    if (profileHelper != nullptr) {
        // Only accepted plays reach this point, so refused attempts do not extend the delay.
        profileHelper->lastPlayTime = now();
        profileHelper->audioIDs.push_back(audioID);
    }
    info.profileHelper = profileHelper;
    return audioID;
}

// Takes a held id out of its profile and drops its record; its path entry is left to the caller.
void AudioEngine::forget(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) {
        return;
    }
    if (it->second.profileHelper != nullptr) {
        it->second.profileHelper->audioIDs.remove(audioID);
    }
    _audioIDInfoMap.erase(it);
}

void AudioEngine::remove(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) {
        return;
    }
    // Must run before forget(), which destroys the record that holds filePath. The path entry
    // stays even when its list becomes empty.
    auto pathEntry = _audioPathIDMap.find(*it->second.filePath);
    if (pathEntry != _audioPathIDMap.end()) {
        pathEntry->second.remove(audioID);
    }
    forget(audioID);
}

void AudioEngine::stop(int audioID) {
    if (_audioIDInfoMap.count(audioID) != 0) {
        // The engine is told first, while the id still has its record.
        _audioEngineImpl->stop(audioID);
        remove(audioID);
    }
}

void AudioEngine::stopAll() {
    if (_audioEngineImpl == nullptr) {
        return;
    }
    _audioEngineImpl->stopAll();
    // Profiles outlive the records, so each id has to leave its profile or it would keep counting
    // against maxInstances.
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.profileHelper != nullptr) {
            entry.second.profileHelper->audioIDs.remove(entry.first);
        }
    }
    // Both maps are emptied together because the records point at the keys of this one.
    _audioPathIDMap.clear();
    _audioIDInfoMap.clear();
}

void AudioEngine::uncache(const std::string& filePath) {
    auto pathEntry = _audioPathIDMap.find(filePath);
    if (pathEntry != _audioPathIDMap.end()) {
        // A copy, so the loop does not depend on the list staying unchanged while sounds stop.
        const std::list<int> ids = pathEntry->second;
        for (int audioID : ids) {
            _audioEngineImpl->stop(audioID);
            // forget() is enough, since the whole path entry is erased next. That erase waits
            // until no record points at its key.
            forget(audioID);
        }
        _audioPathIDMap.erase(filePath);
    }
    // Reached even when no sound of this file is held, so a file that was only preloaded is
    // uncached too.
    if (_audioEngineImpl != nullptr) {
        _audioEngineImpl->uncache(filePath);
    }
}

void AudioEngine::uncacheAll() {
    if (_audioEngineImpl == nullptr) {
        return;
    }
    stopAll();
    _audioEngineImpl->uncacheAll();
}

// ---- per-id controls ---------------------------------------------------------------------------

void AudioEngine::setLoop(int audioID, bool loop) {
    auto it = _audioIDInfoMap.find(audioID);
    // An unchanged value is not sent to the engine.
    if (it != _audioIDInfoMap.end() && it->second.loop != loop) {
        _audioEngineImpl->setLoop(audioID, loop);
        it->second.loop = loop;
    }
}

bool AudioEngine::isLoop(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) {
        return it->second.loop;
    }
    log("AudioEngine::isLoop-->The audio instance %d is non-existent", audioID);
    return false;
}

void AudioEngine::setVolume(int audioID, float volume) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) {
        return;
    }
    volume = clampVolume(volume);
    // Compared after clamping, so asking for 3.0 on a sound already at 1.0 does nothing.
    if (it->second.volume != volume) {
        _audioEngineImpl->setVolume(audioID, volume);
        it->second.volume = volume;
    }
}

float AudioEngine::getVolume(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) {
        return it->second.volume;
    }
    log("AudioEngine::getVolume-->The audio instance %d is non-existent", audioID);
    return 0.0f;
}

void AudioEngine::pause(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.state == AudioState::PLAYING) {
        // A pause the source refused leaves the sound playing: the record says so too.
        if (_audioEngineImpl->pause(audioID)) {
            it->second.state = AudioState::PAUSED;
        }
    }
}

void AudioEngine::pauseAll() {
    for (auto& entry : _audioIDInfoMap) {
        // The engine is asked only for playing sounds, and the state changes only if it agrees, as
        // in pause().
        if (entry.second.state == AudioState::PLAYING && _audioEngineImpl->pause(entry.first)) {
            entry.second.state = AudioState::PAUSED;
        }
    }
}

void AudioEngine::resume(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.state == AudioState::PAUSED) {
        _audioEngineImpl->resume(audioID);
        it->second.state = AudioState::PLAYING;
    }
}

void AudioEngine::resumeAll() {
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state == AudioState::PAUSED) {
            _audioEngineImpl->resume(entry.first);
            entry.second.state = AudioState::PLAYING;
        }
    }
}

float AudioEngine::getDuration(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == AudioState::INITIALIZING) {
        return TIME_UNKNOWN;
    }
    // TIME_UNKNOWN doubles as the mark for not fetched yet: a real duration is asked for once and
    // kept, an unknown one is asked for again on the next call.
    if (it->second.duration == TIME_UNKNOWN) {
        it->second.duration = _audioEngineImpl->getDuration(audioID);
    }
    return it->second.duration;
}

float AudioEngine::getDurationFromFile(const std::string& filePath) {
    lazyInit();
    // The result of lazyInit() is ignored because this needs only the engine, not the decode pool.
    return _audioEngineImpl != nullptr ? _audioEngineImpl->getDurationFromFile(filePath) : TIME_UNKNOWN;
}

bool AudioEngine::setCurrentTime(int audioID, float sec) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.state != AudioState::INITIALIZING) {
        return _audioEngineImpl->setCurrentTime(audioID, sec);
    }
    return false;
}

float AudioEngine::getCurrentTime(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.state != AudioState::INITIALIZING) {
        return _audioEngineImpl->getCurrentTime(audioID);
    }
    return 0.0f;
}

void AudioEngine::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback) {
    if (_audioIDInfoMap.count(audioID) != 0) {
        _audioEngineImpl->setFinishCallback(audioID, callback);
    }
}

AudioEngine::AudioState AudioEngine::getState(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    // ERROR also covers ids that were stopped or never existed.
    return it != _audioIDInfoMap.end() ? it->second.state : AudioState::ERROR;
}

bool AudioEngine::setMaxAudioInstance(int maxInstances) {
    // Lowering the cap stops nothing; it only refuses new plays until enough records are gone. A
    // value outside the range leaves the cap unchanged.
    if (maxInstances > 0 && maxInstances <= kMaxInstances) {
        _maxInstances = maxInstances;
        return true;
    }
    return false;
}

int AudioEngine::getPlayingAudioCount() { return static_cast<int>(_audioIDInfoMap.size()); }

void AudioEngine::setEnabled(bool isEnabled) {
    if (_isEnabled != isEnabled) {
        _isEnabled = isEnabled;
        // Disabling stops every sound, and enabling again does not bring them back.
        if (!_isEnabled) {
            stopAll();
        }
    }
}

// ---- profiles ----------------------------------------------------------------------------------

AudioProfile* AudioEngine::getProfile(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.profileHelper != nullptr) {
        // Points at the live profile, so a caller's change to its limits applies from the next
        // play.
        return &it->second.profileHelper->profile;
    }
    return nullptr;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
    auto it = _audioPathProfileHelperMap.find(profileName);
    return it != _audioPathProfileHelperMap.end() ? &it->second.profile : nullptr;
}

AudioProfile* AudioEngine::getDefaultProfile() {
    if (_defaultProfileHelper == nullptr) {
        // From this first call on, plays without a profile are counted and limited by the default
        // one.
        _defaultProfileHelper.reset(new (std::nothrow) ProfileHelper());
    }
    return _defaultProfileHelper != nullptr ? &_defaultProfileHelper->profile : nullptr;
}

// Compares addresses, not names or contents: a caller's copy of an engine profile gives false.
bool AudioEngine::isEngineProfile(const AudioProfile* profile) {
    if (_defaultProfileHelper != nullptr && profile == &_defaultProfileHelper->profile) {
        return true;
    }
    for (const auto& entry : _audioPathProfileHelperMap) {
        if (profile == &entry.second.profile) {
            return true;
        }
    }
    return false;
}

// ---- preloading --------------------------------------------------------------------------------

void AudioEngine::preload(const std::string& filePath, const std::function<void(bool isSuccess)>& callback) {
    if (!_isEnabled) {
        if (callback) {
            callback(false);
        }
        return;
    }
    if (!lazyInit()) {
        // A back end without decode threads answers; one that could not be made stays silent.
        if (_audioEngineImpl != nullptr && callback) {
            callback(false);
        }
        return;
    }
    if (FileUtils::getInstance()->isFileExist(filePath)) {
        _audioEngineImpl->preload(filePath, callback);
    } else if (callback) {
        callback(false);
    }
}

// ---- application pause and resume --------------------------------------------------------------

void AudioEngine::onPause(const CustomEvent& /*event*/) {
    for (auto& entry : _audioIDInfoMap) {
        // Sounds the game paused itself are skipped, so onResume does not start them.
        if (entry.second.state == AudioState::PLAYING) {
            _audioEngineImpl->pause(entry.first);
            // The record keeps saying PLAYING during the interruption, so getState() does not show
            // it and onResume needs this list to know what to resume.
            _breakAudioID.push_back(entry.first);
        }
    }
}

void AudioEngine::onResume(const CustomEvent& /*event*/) {
    for (int audioID : _breakAudioID) {
        _audioEngineImpl->resume(audioID);
    }
    _breakAudioID.clear();
}

} // namespace velamo
