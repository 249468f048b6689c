#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace shim {

// The one monotonic time source of the process. The run loop, the frame source and the frame
// driver all read it, so a test or a deterministic run can swap in a clock of its own.
class Clock {
public:
    // Time since a fixed, arbitrary origin.
    using Time = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // Any thread. Never goes backwards.
    virtual Time now() const = 0;

    // Called by the run loop, with `lock` held, when it has nothing to do before `deadline`.
    // Returns once the deadline has passed or `wake` was notified (spurious returns allowed).
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           Time deadline) = 0;
};

} // namespace shim
