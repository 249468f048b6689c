#include "ios/SignalWatcher.h"

#include <pthread.h>

SignalWatcher::SignalWatcher(std::function<void()> onSignal) : _onSignal(std::move(onSignal)) {
    sigemptyset(&_signals);
    sigaddset(&_signals, SIGINT);
    sigaddset(&_signals, SIGTERM);
    // SIGUSR2 only wakes the watcher when it is destroyed.
    sigaddset(&_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &_signals, nullptr);
    _thread = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    pthread_kill(_thread.native_handle(), SIGUSR2);
    _thread.join();
}

void SignalWatcher::watch() {
    int signal = 0;
    if (sigwait(&_signals, &signal) == 0 && signal != SIGUSR2) {
        _onSignal();
    }
}
