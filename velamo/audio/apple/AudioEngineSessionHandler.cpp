// Moves the OpenAL context in and out of use as audio interruptions and application state changes
// arrive, in whatever order they come. Each notification either acts at once or leaves a flag for
// a later one: an interruption's start can wait for the resign-active handler, and its end for the
// become-active handler. The handlers are static and share two file-level flags, so this state
// does not belong to one object.
#define LOG_TAG "AudioEngine-inl"

#include "velamo/audio/apple/AudioEngineSessionHandler.h"

#include "velamo/audio/apple/AudioEngine-inl.h"
#include "velamo/audio/apple/AudioMacros.h"

#include <AL/alc.h>

namespace velamo {

namespace {

// Shared by every handler, and so by every back end in turn.
bool pauseOnResignActive = false;
// Set when an interruption ends while the application is inactive; the next become-active clears
// it before acting, so one ended interruption leads to at most one deferred restore.
bool resumeOnBecomingActive = false;

} // namespace

AudioEngineSessionHandler::AudioEngineSessionHandler() {
    _interruptionObserver = shim::AudioSession::shared().addInterruptionObserver(handleInterruption);
    _becomeActiveObserver =
        shim::Application::shared().addObserver(shim::Application::Notification::DidBecomeActive, handleDidBecomeActive);
    _resignActiveObserver =
        shim::Application::shared().addObserver(shim::Application::Notification::WillResignActive, handleWillResignActive);
    // A refusal is only logged; the observers registered above stay in place.
    if (!shim::AudioSession::shared().setCategory(shim::AudioSession::Category::Ambient)) {
        ALOGE("Fail to set audio session.");
    }
}

AudioEngineSessionHandler::~AudioEngineSessionHandler() {
    shim::AudioSession::shared().removeInterruptionObserver(_interruptionObserver);
    shim::Application::shared().removeObserver(_becomeActiveObserver);
    shim::Application::shared().removeObserver(_resignActiveObserver);
}

// Asks for the context on every call instead of keeping a copy, so a context replaced since the
// last call is not used.
void AudioEngineSessionHandler::makeEngineContextCurrent() { alcMakeContextCurrent(AudioEngineImpl::getALContext()); }

void AudioEngineSessionHandler::handleInterruption(uint64_t type) {
    const bool active = shim::Application::shared().isActive();
    if (type == shim::AudioSession::InterruptionTypeBegan) {
        // Already inactive, so no resign-active is due to do the work later: the context is
        // dropped here.
        if (!active) {
            ALOGD("AVAudioSessionInterruptionTypeBegan, application != UIApplicationStateActive, "
                  "alcMakeContextCurrent(nullptr)");
            alcMakeContextCurrent(nullptr);
        } else {
            ALOGD("AVAudioSessionInterruptionTypeBegan, application == UIApplicationStateActive, "
                  "pauseOnResignActive = true");
            pauseOnResignActive = true;
        }
    } else if (type == shim::AudioSession::InterruptionTypeEnded) {
        if (active) {
            ALOGD("AVAudioSessionInterruptionTypeEnded, application == UIApplicationStateActive, "
                  "alcMakeContextCurrent(s_ALContext)");
            // Ended while still active: the next resign-active must not drop the context.
            pauseOnResignActive = false;
            shim::AudioSession::shared().setActive(true);
            makeEngineContextCurrent();
        } else {
            ALOGD("AVAudioSessionInterruptionTypeEnded, application != UIApplicationStateActive, "
                  "resumeOnBecomingActive = true");
            // Example: began while active sets pauseOnResignActive, resigning drops the context,
            // ended while inactive sets this flag, and becoming active restores the context.
            resumeOnBecomingActive = true;
        }
    }
}

void AudioEngineSessionHandler::handleWillResignActive() {
    ALOGD("UIApplicationWillResignActiveNotification");
    if (pauseOnResignActive) {
        // Cleared so that a later resign-active without an interruption leaves the context
        // current.
        pauseOnResignActive = false;
        ALOGD("UIApplicationWillResignActiveNotification, alcMakeContextCurrent(nullptr)");
        alcMakeContextCurrent(nullptr);
    }
}

void AudioEngineSessionHandler::handleDidBecomeActive() {
    ALOGD("UIApplicationDidBecomeActiveNotification");
    if (resumeOnBecomingActive) {
        resumeOnBecomingActive = false;
        ALOGD("UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)");
        if (!shim::AudioSession::shared().setCategory(shim::AudioSession::Category::Ambient)) {
            ALOGE("Fail to set audio session.");
            return;
        }
        shim::AudioSession::shared().setActive(true);
        makeEngineContextCurrent();
    }
}

} // namespace velamo
