/*
 * Wraps std::thread so that a failed start becomes a return value and an error number, and a held
 * thread is joined before its handle is destroyed or replaced.
 */
#include "shim/foundation/Thread.h"

#include <pthread.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace shim {

Thread::~Thread() { join(); }

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Assigning over a joinable std::thread would terminate the program.
        join();
        _thread = std::move(other._thread);
        _error = other._error;
    }
    return *this;
}

bool Thread::start(const std::string& name, std::function<void()> body) {
    if (_thread.joinable()) {
        _error = EBUSY;
        return false;
    }
    // pthread_setname_np refuses a name that is too long instead of cutting it.
    std::string shortName = name.substr(0, kMaxNameLength);
    try {
        _thread = std::thread([shortName = std::move(shortName), body = std::move(body)] {
            // Named from within, so the name is set before `body` begins.
            pthread_setname_np(pthread_self(), shortName.c_str());
            body();
        });
    } catch (const std::system_error& refused) {
        _error = refused.code().value();
        return false;
    } catch (const std::bad_alloc&) {
        _error = ENOMEM;
        return false;
    }
    _error = 0;
    return true;
}

void Thread::detach() {
    if (_thread.joinable()) {
        _thread.detach();
    }
}

void Thread::join() {
    if (_thread.joinable()) {
        _thread.join();
    }
}

} // namespace shim
