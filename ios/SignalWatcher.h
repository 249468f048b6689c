#pragma once

#include "shim/foundation/FileDescriptor.h"
#include "shim/foundation/Thread.h"

#include <functional>
#include <mutex>

// Turns SIGINT and SIGTERM into a call on a thread of its own, so the stop may take locks.
// The first signal runs the stop action (an orderly end); a second ends the process at once by
// that signal's default action. One per process, made as the first thing `main` does.
// Nothing is blocked: the signals' handlers only write to a pipe the watcher owns, so every thread
// and every child process keeps the default signal mask, and no other signal is taken over.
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
    // Any thread, in a signal handler: only async-signal-safe calls.
    static void onSignal(int signal);
    static void endNow(int signal);

    std::mutex _mutex;
    std::function<void()> _stopAction;
    bool _stopRequested = false;
    // The watcher's pipe: the handlers write to it, the watcher reads.
    shim::FileDescriptor _readEnd;
    shim::FileDescriptor _writeEnd;
    shim::Thread _thread;
};
