#pragma once

#include "base/VLRef.h"
#include "shim/foundation/MainQueueFunction.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velamo {

class Scheduler;
struct _ccArray;

using vlSchedulerFunc = std::function<void(float)>;

// A repeat count that never runs out.
constexpr uint32_t kRepeatForever = 0xFFFFFFFEu;

// Calls trigger after an optional delay, then at a fixed interval (or once per update when the
// interval is 0 or less), repeat + 1 times or for ever.
class Timer : public Ref {
public:
    // Not started: the first update only starts the clock.
    void setupTimerWithInterval(float seconds, uint32_t repeat, float delay);

    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    void update(float dt);

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

protected:
    Timer() = default;

    Scheduler* _scheduler = nullptr;
    float _elapsed = 0.0f;
    bool _runForever = false;
    bool _useDelay = false;
    uint32_t _timesExecuted = 0;
    uint32_t _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
};

// A timer that calls a function object and is named within its target by a key.
class TimerTargetCallback : public Timer {
public:
    TimerTargetCallback() = default;

    bool initWithCallback(Scheduler* scheduler, const vlSchedulerFunc& callback, void* target,
                          const std::string& key, float seconds, uint32_t repeat, float delay);

    void trigger(float dt) override;
    // Unschedules this timer.
    void cancel() override;

    const std::string& getKey() const { return _key; }
    void* getTarget() const { return _target; }

private:
    void* _target = nullptr;
    vlSchedulerFunc _callback;
    std::string _key;
};

// One per target with timers; zero-filled, keyed by the target pointer in the timer table.
struct _hashSelectorEntry;

// Runs keyed timers on the main thread and hands functions from other threads to it.
class Scheduler {
public:
    Scheduler();
    // Functions still queued are discarded without running.
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The target is only a key: never dereferenced or retained. Scheduling a key the target
    // already has only changes that timer's interval.
    void schedule(const vlSchedulerFunc& callback, void* target, float interval, uint32_t repeat,
                  float delay, bool paused, const std::string& key);
    // Repeats for ever, without delay.
    void schedule(const vlSchedulerFunc& callback, void* target, float interval, bool paused,
                  const std::string& key);

    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();

    // True when every timer of the entry being updated was removed during its turn.
    bool isCurrentTargetSalvaged() const;
    // True when the timer being updated was removed from its target while it ran.
    bool isCurrentTimerSalvaged() const;

    // Runs the timers, then the functions posted before this call's function step began, as far
    // as one turn's shim::PostedWorkBudget goes; the rest run first in the next step.
    void update(float dt);

    // What a posted function belongs to, which decides whether a VM restart drops it.
    enum class PostedWork {
        // Script work of the running VM: a restart drops it unrun.
        BoundToVM,
        // A native completion (a finished download, a worker task's result): it survives a
        // restart, and the component it reports to decides then whether it still cares.
        Native,
    };

    // Any thread: queues the function for the next update on the main thread.
    void performFunctionInEngineThread(const std::function<void()>& function);
    void performNativeCompletion(std::function<void()> function);
    void post(PostedWork kind, std::function<void()> function);
    // A main-queue function that posts to `scheduler` as `kind` says and keeps it alive.
    static shim::MainQueueFunction mainQueueOf(std::shared_ptr<Scheduler> scheduler, PostedWork kind);
    // Any thread: drops every queued script function without running it; native completions stay.
    void removeAllFunctionsToBePerformedInEngineThread();
    // Any thread: `notifier` runs (on the posting thread, outside the lock) for the first function
    // posted since the last run of posted functions began (or since the queue was emptied), so
    // the main loop can wake for it; empty to stop.
    void setPostedFunctionNotifier(std::function<void()> notifier);
    // Main thread: runs the functions posted so far, as update does, without running timers; true
    // when the turn's budget left some of them for later.
    bool performPostedFunctions() { return runPostedFunctions(); }
    // Any thread: whether functions wait to be run (also those a budgeted step left).
    bool hasPostedFunctions() const { return _functionsPosted.load(std::memory_order_acquire); }

private:
    void removeHashElement(_hashSelectorEntry* element);
    void updateTimers(float dt);
    void updateEntry(_hashSelectorEntry* element, float dt);
    bool runPostedFunctions();

    _hashSelectorEntry* _hashForTimers = nullptr;
    _hashSelectorEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;

    struct PostedFunction {
        std::function<void()> function;
        PostedWork kind;
        // Posting order: a step runs only what was posted before it began.
        uint64_t sequence;
    };
    // Main thread: takes the next function posted before `sequenceLimit`; false when there is none.
    bool takePostedFunction(uint64_t sequenceLimit, std::function<void()>* function);

    // Functions are taken one at a time, so a step the budget ends leaves the rest in place and a
    // removal reaches every function not yet run.
    std::deque<PostedFunction> _functionsToPerform;
    std::mutex _performMutex;
    uint64_t _nextSequence = 0;
    // Set with the queue, read without the lock: an update with nothing posted takes no lock, so
    // a busy main loop does not hold up the threads that post.
    std::atomic<bool> _functionsPosted{false};
    std::function<void()> _postedFunctionNotifier;
    // Guarded by `_performMutex`: the notifier ran and no run of posted functions has begun since.
    bool _notificationOutstanding = false;
};

} // namespace velamo
