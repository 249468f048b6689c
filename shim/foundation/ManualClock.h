#pragma once

#include "shim/foundation/Clock.h"

#include <atomic>
#include <cstdint>

namespace shim {

// Virtual time: it moves only when told to, or when the run loop has nothing to do before its
// next deadline, in which case it jumps straight there. Deterministic runs and tests use it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Time start = Time::zero());

    Time now() const override;
    // Any thread. Moves the clock forward by `step`; a negative step does nothing.
    void advance(Time step);
    // Any thread. Moves the clock to `time` unless it is already later.
    void advanceTo(Time time);

    // Jumps to the deadline instead of sleeping.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   Time deadline) override;

private:
    std::atomic<int64_t> _nanoseconds;
};

} // namespace shim
