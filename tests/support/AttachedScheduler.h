#pragma once

#include "base/EngineScheduler.h"

#include <memory>

namespace velamo_test {

// Attaches a scheduler the test owns (on its stack or in its fixture) as the engine scheduler, as
// the application does with its own; the test detaches it before the scheduler goes.
inline void attachScheduler(velamo::Scheduler& scheduler) {
    velamo::EngineScheduler::attach(std::shared_ptr<velamo::Scheduler>(&scheduler, [](velamo::Scheduler*) {}));
}

} // namespace velamo_test
