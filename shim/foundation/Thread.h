#pragma once

#include <functional>
#include <string>
#include <thread>

namespace shim {

// A thread of ours. Every thread the program starts goes through here, so each carries a name
// for its role (what `top -H` and a debugger show) and a refusal by the system (EAGAIN when out
// of threads or memory) is an answer the caller reports, never an exception.
class Thread {
public:
    // The longest name the system keeps; longer ones are cut.
    static constexpr size_t kMaxNameLength = 15;

    Thread() = default;
    // Joins a thread still running: its owner has told it to end before.
    ~Thread();
    Thread(Thread&& other) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs `body` on a new thread called `name`. False when the system refused the thread (or
    // one is still held here): `body` never runs and error() holds the reason.
    bool start(const std::string& name, std::function<void()> body);
    bool joinable() const { return _thread.joinable(); }
    void join();
    // For a thread that lives as long as the process and is never joined.
    void detach();
    // The error number of the last refused start; 0 after a successful one.
    int error() const { return _error; }
    std::thread::native_handle_type nativeHandle() { return _thread.native_handle(); }

private:
    std::thread _thread;
    int _error = 0;
};

} // namespace shim
