#pragma once

#include "shim/foundation/Thread.h"

#include <csignal>
#include <functional>
#include <mutex>

// Turns SIGINT and SIGTERM into a call on a thread of its own, so the handler may take locks.
// The first signal runs the stop action (an orderly end); a second ends the process at once by
// that signal's default action. Construct it before any other thread starts: it blocks those
// signals for the whole process. Refused its thread, it leaves the signals their default action.
class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Any thread. What the first signal does, on the watcher's thread; when the signal came
    // already, `action` runs now, on the caller's thread.
    void setStopAction(std::function<void()> action);
    // Any thread. Once this returns the stop action is not running and never runs again.
    void clearStopAction();

private:
    void watch();
    void requestStop();
    // Watcher thread: the signal's default action, which ends the process.
    static void endNow(int signal);

    std::mutex _mutex;
    std::function<void()> _stopAction;
    bool _stopRequested = false;
    sigset_t _signals;
    shim::Thread _thread;
};
