#pragma once

#include "base/VLScheduler.h"
#include "shim/foundation/MainQueueFunction.h"

#include <memory>

namespace velamo {

// The scheduler of the running application: the one place components find the main thread's
// scheduler (for timers) and their main-queue function (for finished work). The application
// attaches its scheduler when it is made and detaches it when it goes; tests and tools attach
// their own.
class EngineScheduler {
public:
    // Any thread.
    static void attach(std::shared_ptr<Scheduler> scheduler);
    static void detach();
    // Null when none is attached.
    static std::shared_ptr<Scheduler> get();

    // A main-queue function that posts to whichever scheduler is attached when it is called, as
    // `kind` says; with none attached the work is dropped. Components take it at construction.
    static shim::MainQueueFunction mainQueue(Scheduler::PostedWork kind);
};

} // namespace velamo
