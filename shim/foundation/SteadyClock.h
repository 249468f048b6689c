#pragma once

#include "shim/foundation/Clock.h"

namespace shim {

// Real time from the system's monotonic clock; the run loop sleeps until deadlines.
class SteadyClock final : public Clock {
public:
    Time now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   Time deadline) override;
};

} // namespace shim
