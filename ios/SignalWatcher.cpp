#include "ios/SignalWatcher.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

SignalWatcher::SignalWatcher() {
    sigemptyset(&_signals);
    sigaddset(&_signals, SIGINT);
    sigaddset(&_signals, SIGTERM);
    // SIGUSR2 only wakes the watcher when it is destroyed.
    sigaddset(&_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &_signals, nullptr);
    if (!_thread.start("signal watcher", [this] { watch(); })) {
        std::fprintf(stderr, "SignalWatcher: cannot start its thread: %s\n", std::strerror(_thread.error()));
        pthread_sigmask(SIG_UNBLOCK, &_signals, nullptr);
    }
}

SignalWatcher::~SignalWatcher() {
    clearStopAction();
    if (_thread.joinable()) {
        pthread_kill(_thread.nativeHandle(), SIGUSR2);
        _thread.join();
    }
}

void SignalWatcher::setStopAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopAction = std::move(action);
    if (_stopRequested && _stopAction) {
        _stopAction();
    }
}

void SignalWatcher::clearStopAction() {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopAction = nullptr;
}

// Watcher thread.
void SignalWatcher::watch() {
    int signal = 0;
    bool first = true;
    while (sigwait(&_signals, &signal) == 0 && signal != SIGUSR2) {
        if (!first) {
            endNow(signal);
        }
        first = false;
        requestStop();
    }
}

// Watcher thread.
void SignalWatcher::requestStop() {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopRequested = true;
    if (_stopAction) {
        _stopAction();
    }
}

void SignalWatcher::endNow(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
