/*
 * Keeps one shared scheduler behind a mutex, both made at first use so that static initialisers
 * elsewhere can already call in.
 */
#include "base/EngineScheduler.h"

#include <mutex>
#include <utility>

namespace velamo {

namespace {

std::mutex& attachedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Scheduler>& attached() {
    static std::shared_ptr<Scheduler> scheduler;
    return scheduler;
}

} // namespace

void EngineScheduler::attach(std::shared_ptr<Scheduler> scheduler) {
    std::lock_guard<std::mutex> lock(attachedMutex());
    attached() = std::move(scheduler);
}

void EngineScheduler::detach() { attach(nullptr); }

// The caller gets a shared copy, so the scheduler outlives a detach while it is in use;
// mainQueue's post therefore runs without the lock.
std::shared_ptr<Scheduler> EngineScheduler::get() {
    std::lock_guard<std::mutex> lock(attachedMutex());
    return attached();
}

shim::MainQueueFunction EngineScheduler::mainQueue(Scheduler::PostedWork kind) {
    return [kind](std::function<void()> work) {
        if (std::shared_ptr<Scheduler> scheduler = get()) {
            scheduler->post(kind, std::move(work));
        }
    };
}

} // namespace velamo
