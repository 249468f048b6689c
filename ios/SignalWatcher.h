#pragma once

#include <csignal>
#include <functional>
#include <thread>

// Turns SIGINT and SIGTERM into a call on a thread of its own, so the handler may take locks.
// Construct it before any other thread starts: it blocks those signals for the whole process.
class SignalWatcher {
public:
    // `onSignal` runs on the watcher's thread, at most once.
    explicit SignalWatcher(std::function<void()> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();

    std::function<void()> _onSignal;
    sigset_t _signals;
    std::thread _thread;
};
