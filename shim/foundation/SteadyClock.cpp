/*
 * Converts between steady_clock and Clock::Time, counted from the steady clock's own epoch, so
 * deadlines must be based on now(). A wait may end before its deadline.
 */
#include "shim/foundation/SteadyClock.h"

namespace shim {

Clock::Time SteadyClock::now() const {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            Time deadline) {
    const std::chrono::steady_clock::time_point until(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    wake.wait_until(lock, until);
}

} // namespace shim
