/*
 * Keeps virtual time in one atomic counter that only moves forward, so threads can read and
 * advance it without a lock.
 */
#include "shim/foundation/ManualClock.h"

namespace shim {

ManualClock::ManualClock(Time start) : _nanoseconds(start.count()) {}

Clock::Time ManualClock::now() const { return Time(_nanoseconds.load(std::memory_order_acquire)); }

void ManualClock::advance(Time step) {
    if (step > Time::zero()) {
        _nanoseconds.fetch_add(step.count(), std::memory_order_acq_rel);
    }
}

void ManualClock::advanceTo(Time time) {
    int64_t current = _nanoseconds.load(std::memory_order_acquire);
    // A failed exchange reloads current, so the loop ends once this thread or another has brought
    // the clock to the requested time.
    while (current < time.count() &&
           !_nanoseconds.compare_exchange_weak(current, time.count(), std::memory_order_acq_rel)) {
    }
}

void ManualClock::waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, Time deadline) {
    advanceTo(deadline);
}

} // namespace shim
