#pragma once

#include "base/VLScheduler.h"

#include <chrono>
#include <thread>

namespace velamo_test {

// Updates `scheduler` by `step` seconds a millisecond, as the main loop would, until `done` holds
// or `guard` (a hang guard) has passed; whether `done` holds.
template <typename Done>
bool pumpUntil(velamo::Scheduler& scheduler, Done&& done, std::chrono::seconds guard, float step) {
    const auto limit = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        scheduler.update(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace velamo_test
