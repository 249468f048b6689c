#include "ios/SignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM};
// Written by the watcher's owner only; a signal is never 0.
constexpr unsigned char kWakeToEnd = 0;

// What the handlers reach: a handler has no object to ask.
std::atomic<int> writeEnd{-1};
std::atomic<int> handlersRunning{0};
std::atomic<int> signalsSeen{0};

} // namespace

SignalWatcher::SignalWatcher() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "velamo-mobile: cannot watch for SIGINT and SIGTERM: %s\n", std::strerror(errno));
        return;
    }
    _readEnd.reset(fds[0]);
    _writeEnd.reset(fds[1]);
    // A handler must never wait: the pipe only ever holds a byte or two.
    fcntl(_writeEnd.get(), F_SETFL, O_NONBLOCK);
    writeEnd = _writeEnd.get();
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : kWatched) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigaddset(&watched, signal);
    }
    // A parent that started us with them blocked would otherwise leave the program deaf to them.
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    if (!_thread.start("signal watcher", [this] { watch(); })) {
        // Without the watcher the signals keep their default action: each ends the program at once.
        std::fprintf(stderr, "SignalWatcher: cannot start its thread: %s\n", std::strerror(_thread.error()));
        writeEnd = -1;
        for (int signal : kWatched) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
    }
}

SignalWatcher::~SignalWatcher() {
    clearStopAction();
    if (!_thread.joinable()) {
        return;
    }
    // A later first signal finds nothing to stop; a second still ends the process at once.
    writeEnd = -1;
    while (handlersRunning.load() != 0) {
        sched_yield();
    }
    const ssize_t written = write(_writeEnd.get(), &kWakeToEnd, 1);
    (void)written;
    _thread.join();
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
    unsigned char byte = kWakeToEnd;
    bool stopped = false;
    while (true) {
        const ssize_t got = read(_readEnd.get(), &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == kWakeToEnd) {
            return;
        }
        if (!stopped) {
            stopped = true;
            requestStop();
        }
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

void SignalWatcher::onSignal(int signal) {
    const int savedErrno = errno;
    if (signalsSeen.fetch_add(1) > 0) {
        endNow(signal);
    }
    ++handlersRunning;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        const ssize_t written = write(fd, &byte, 1);
        (void)written;
    }
    --handlersRunning;
    errno = savedErrno;
}

void SignalWatcher::endNow(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
