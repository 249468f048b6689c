#pragma once

#include "shim/avfoundation/AudioSession.h"
#include "shim/uikit/Application.h"

#include <cstdint>

namespace velamo {

// Keeps OpenAL usable across audio-session interruptions: sets the session's category to Ambient,
// makes no OpenAL context current while an interruption holds the audio hardware, and makes the
// back end's context current again once it ended and the application is active. Main thread.
class AudioEngineSessionHandler {
public:
    AudioEngineSessionHandler();
    // Removes the observers.
    ~AudioEngineSessionHandler();
    AudioEngineSessionHandler(const AudioEngineSessionHandler&) = delete;
    AudioEngineSessionHandler& operator=(const AudioEngineSessionHandler&) = delete;

private:
    static void handleInterruption(uint64_t type);
    static void handleWillResignActive();
    static void handleDidBecomeActive();
    static void makeEngineContextCurrent();

    shim::AudioSession::ObserverId _interruptionObserver = 0;
    shim::Application::ObserverId _becomeActiveObserver = 0;
    shim::Application::ObserverId _resignActiveObserver = 0;
};

} // namespace velamo
