/*
 * Drives keyed timers and runs functions that other threads post, both from update on the main
 * thread. Timers hang in a hash table with one entry per target, each entry holding an array that
 * updateTimers and updateEntry walk while callbacks are free to add or remove timers, even the one
 * running. Removal therefore only marks the entry or timer in use as salvaged, and the walk drops
 * it once it is done with it. Posted functions wait in a queue under _performMutex, numbered in
 * posting order, and each run takes only those numbered before it began, one at a time.
 */
#include "base/VLScheduler.h"

#include "base/VLLog.h"
#include "base/RefPtr.h"
#include "base/vlCArray.h"
#include "shim/foundation/PostedWorkBudget.h"

#include <uthash.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <utility>
#include <vector>

namespace velamo {

// timerIndex and currentTimer have meaning only while updateEntry walks this entry;
// currentTimerSalvaged means the scheduler holds one extra reference to the running timer.
struct _hashSelectorEntry {
    _ccArray* timers;
    void* target;
    int32_t timerIndex;
    Timer* currentTimer;
    bool currentTimerSalvaged;
    bool paused;
    UT_hash_handle hh;
};

namespace {
constexpr std::ptrdiff_t kTimersPerTargetInitially = 10;
} // namespace

// ---- Timer

void Timer::setupTimerWithInterval(float seconds, uint32_t repeat, float delay) {
    // -1 marks a timer whose clock has not started; update turns it into 0 and ignores that call's
    // dt, so time that passed before scheduling does not count.
    _elapsed = -1;
    _interval = seconds;
    _delay = delay;
    _useDelay = delay > 0.0f;
    _repeat = repeat;
    _runForever = repeat == kRepeatForever;
}

void Timer::update(float dt) {
    if (_elapsed == -1) {
        _elapsed = 0;
        _timesExecuted = 0;
        return;
    }
    _elapsed += dt;

    // Once a callback has removed its own timer it must not fire again: it may have destroyed
    // whatever the callback reaches, and a new timer may already hold its key.
    const auto removedWhileRunning = [this] {
        return _scheduler != nullptr && _scheduler->isCurrentTimerSalvaged();
    };

    // The delay replaces the first interval and counts as one firing. With a delay of 1 and an
    // interval of 0.5, 1.75 collected seconds fire trigger(1), keep 0.75, fire trigger(0.5) and
    // keep 0.25.
    if (_useDelay) {
        if (_elapsed < _delay) {
            return;
        }
        trigger(_delay);
        if (removedWhileRunning()) {
            return;
        }
        _elapsed -= _delay;
        ++_timesExecuted;
        _useDelay = false;
        if (!_runForever && _timesExecuted > _repeat) {
            cancel();
            return;
        }
    }

    // Fixed for the whole loop, so an interval changed by the callback applies from the next
    // update. With no interval the step is all the collected time, which gives one firing and
    // leaves 0.
    const float step = _interval > 0 ? _interval : _elapsed;
    while (_elapsed >= step) {
        trigger(step);
        if (removedWhileRunning()) {
            return;
        }
        const float before = _elapsed;
        _elapsed -= step;
        ++_timesExecuted;
        if (!_runForever && _timesExecuted > _repeat) {
            cancel();
            return;
        }
        if (_elapsed <= 0) {
            return;
        }
        // A step below the float resolution of the collected time can never use it up: drop it.
        if (!(_elapsed < before)) {
            _elapsed = 0;
            return;
        }
        if (_scheduler != nullptr && _scheduler->isCurrentTargetSalvaged()) {
            return;
        }
    }
}

// ---- TimerTargetCallback

bool TimerTargetCallback::initWithCallback(Scheduler* scheduler, const vlSchedulerFunc& callback,
                                           void* target, const std::string& key, float seconds,
                                           uint32_t repeat, float delay) {
    _scheduler = scheduler;
    _target = target;
    _callback = callback;
    _key = key;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetCallback::trigger(float dt) {
    if (_callback) {
        _callback(dt);
    }
}

// unschedule sees that this is the running timer and retains it, so update can still return
// through a live object.
void TimerTargetCallback::cancel() { _scheduler->unschedule(_key, _target); }

// ---- Scheduler

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() { unscheduleAll(); }

void Scheduler::schedule(const vlSchedulerFunc& callback, void* target, float interval,
                         uint32_t repeat, float delay, bool paused, const std::string& key) {
    assert(target && "target");
    assert(!key.empty() && "!key.empty()");

    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element == nullptr) {
        element = static_cast<_hashSelectorEntry*>(std::calloc(1, sizeof(_hashSelectorEntry)));
        if (element == nullptr) {
            std::exit(-1);
        }
        // The key must be in place before HASH_ADD_PTR, which hashes it from the entry. uthash
        // keeps insertion order, so a target added by a callback is still reached in the same
        // walk.
        element->target = target;
        HASH_ADD_PTR(_hashForTimers, target, element);
        element->paused = paused;
    } else {
        // The call that created the entry fixed its paused state; later calls for the target must
        // pass the same value.
        assert(element->paused == paused && "element->paused == paused");
    }

    if (element->timers == nullptr) {
        element->timers = vlArrayNew(kTimersPerTargetInitially);
    } else {
        for (std::ptrdiff_t i = 0; i < element->timers->num; ++i) {
            auto* timer = static_cast<TimerTargetCallback*>(element->timers->items[i]);
            if (timer->getKey() == key) {
                log("VLScheduler#scheduleSelector. Selector already scheduled. Updating interval "
                    "from: %.4f to %.4f",
                    timer->getInterval(), interval);
                // The timer keeps its first callback, repeat count, delay and collected time;
                // those passed now are dropped.
                timer->setInterval(interval);
                return;
            }
        }
        vlArrayEnsureExtraCapacity(element->timers, 1);
    }

    const auto timer = makeRef<TimerTargetCallback>();
    timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
    vlArrayAppendObject(element->timers, timer.get());
}

void Scheduler::schedule(const vlSchedulerFunc& callback, void* target, float interval,
                         bool paused, const std::string& key) {
    schedule(callback, target, interval, kRepeatForever, 0.0f, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (target == nullptr || key.empty()) {
        return;
    }
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element == nullptr) {
        return;
    }

    for (std::ptrdiff_t i = 0; i < element->timers->num; ++i) {
        auto* timer = static_cast<TimerTargetCallback*>(element->timers->items[i]);
        if (timer->getKey() != key) {
            continue;
        }
        // Keeps a timer that removes itself alive until its own update returns.
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        // Every table change comes before the release, whose destructors may re-enter here.
        vlArrayRemoveObjectAtIndex(element->timers, i, false);
        // The walk neither skips nor repeats a timer when one at or before it goes.
        if (element->timerIndex >= i) {
            // Removing index 0 while index 2 runs moves the running timer to 1; the loop's
            // increment then gives 2, the timer that was at 3.
            --element->timerIndex;
        }
        if (element->timers->num == 0) {
            // An entry in the middle of its turn is still read by updateEntry and updateTimers, so
            // it is only marked; updateTimers frees it after the turn.
            if (_currentTarget == element) {
                _currentTargetSalvaged = true;
            } else {
                removeHashElement(element);
            }
        }
        timer->release();
        return;
    }
}

void Scheduler::unscheduleAllForTarget(void* target) {
    if (target == nullptr) {
        return;
    }
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element == nullptr) {
        return;
    }

    // The running timer may be gone from the array already if its callback unscheduled it first;
    // the array check and the flag keep it from being retained twice.
    if (vlArrayContainsObject(element->timers, element->currentTimer) &&
        !element->currentTimerSalvaged) {
        element->currentTimer->retain();
        element->currentTimerSalvaged = true;
    }
    // Taken out of the table first: releasing them may re-enter the scheduler for this target.
    const std::vector<Ref*> removed = vlArrayTakeAllObjects(element->timers);
    if (_currentTarget == element) {
        _currentTargetSalvaged = true;
    } else {
        removeHashElement(element);
    }
    vlReleaseAllObjects(removed);
}

void Scheduler::unscheduleAll() {
    // Entries are found again by target: unscheduling one may free others.
    std::vector<void*> targets;
    for (_hashSelectorEntry* element = _hashForTimers; element != nullptr;
         element = static_cast<_hashSelectorEntry*>(element->hh.next)) {
        targets.push_back(element->target);
    }
    for (void* target : targets) {
        unscheduleAllForTarget(target);
    }
}

bool Scheduler::isCurrentTargetSalvaged() const { return _currentTargetSalvaged; }

bool Scheduler::isCurrentTimerSalvaged() const {
    return _currentTarget != nullptr && _currentTarget->currentTimerSalvaged;
}

// Callers pass an entry whose array is already empty, so no timer is destroyed here. The array
// pointer is copied first because the entry is freed before the array.
void Scheduler::removeHashElement(_hashSelectorEntry* element) {
    HASH_DEL(_hashForTimers, element);
    _ccArray* timers = element->timers;
    std::free(element);
    vlArrayFree(timers);
}

// Timers run first, so a function that a timer callback posts can still run in the same update if
// the budget allows.
void Scheduler::update(float dt) {
    updateTimers(dt);
    runPostedFunctions();
}

void Scheduler::updateTimers(float dt) {
    for (_hashSelectorEntry* element = _hashForTimers; element != nullptr;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;
        if (!element->paused) {
            updateEntry(element, dt);
        }
        // Read only now: callbacks may have added or removed entries during the turn.
        auto* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        // The mark alone is not enough: a callback may remove the target's last timer and then
        // schedule a new one, which reuses this entry.
        if (_currentTargetSalvaged && element->timers->num == 0) {
            removeHashElement(element);
        }
        element = next;
    }
    _currentTarget = nullptr;
}

void Scheduler::updateEntry(_hashSelectorEntry* element, float dt) {
    for (element->timerIndex = 0; element->timerIndex < element->timers->num;
         ++element->timerIndex) {
        element->currentTimer = static_cast<Timer*>(element->timers->items[element->timerIndex]);
        element->currentTimerSalvaged = false;
        element->currentTimer->update(dt);
        if (element->currentTimerSalvaged) {
            element->currentTimer->release();
            element->currentTimerSalvaged = false;
        }
        element->currentTimer = nullptr;
    }
}

bool Scheduler::runPostedFunctions() {
    if (!_functionsPosted.load(std::memory_order_acquire)) {
        return false;
    }
    uint64_t sequenceLimit;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        // With numbers 0 to 2 queued the limit is 3; a function posted by one of them gets 3 and
        // waits for the next run, so functions that post themselves again cannot hold the loop.
        sequenceLimit = _nextSequence;
        // Posts from here on are not part of this run: the first of them notifies again.
        _notificationOutstanding = false;
    }
    shim::PostedWorkBudget budget;
    std::function<void()> function;
    while (budget.allowsAnother()) {
        if (!takePostedFunction(sequenceLimit, &function)) {
            return false;
        }
        // Called without the lock, so it may post or clear the queue itself.
        function();
        // Released before the next one runs: what it holds may let its producer go on.
        function = nullptr;
    }
    // Reached only when the budget ends the loop. Leftovers cause no new notification, so a caller
    // that sleeps must look at this result or at hasPostedFunctions.
    std::lock_guard<std::mutex> lock(_performMutex);
    return !_functionsToPerform.empty() && _functionsToPerform.front().sequence < sequenceLimit;
}

bool Scheduler::takePostedFunction(uint64_t sequenceLimit, std::function<void()>* function) {
    std::lock_guard<std::mutex> lock(_performMutex);
    // Numbers are given under the same lock as the push, and removals keep the order, so the front
    // has the lowest number and is the only one to check.
    if (_functionsToPerform.empty() || _functionsToPerform.front().sequence >= sequenceLimit) {
        return false;
    }
    *function = std::move(_functionsToPerform.front().function);
    _functionsToPerform.pop_front();
    _functionsPosted.store(!_functionsToPerform.empty(), std::memory_order_relaxed);
    return true;
}

void Scheduler::performFunctionInEngineThread(const std::function<void()>& function) {
    post(PostedWork::BoundToVM, function);
}

void Scheduler::performNativeCompletion(std::function<void()> function) {
    post(PostedWork::Native, std::move(function));
}

void Scheduler::post(PostedWork kind, std::function<void()> function) {
    std::function<void()> notifier;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        _functionsToPerform.push_back(PostedFunction{std::move(function), kind, _nextSequence++});
        _functionsPosted.store(true, std::memory_order_release);
        if (!_notificationOutstanding) {
            _notificationOutstanding = true;
            // Copied under the lock but called after it is released, so the notifier may itself
            // post or be replaced without a deadlock. Two posts between runs notify once.
            notifier = _postedFunctionNotifier;
        }
    }
    if (notifier) {
        notifier();
    }
}

shim::MainQueueFunction Scheduler::mainQueueOf(std::shared_ptr<Scheduler> scheduler, PostedWork kind) {
    return [scheduler = std::move(scheduler), kind](std::function<void()> work) { scheduler->post(kind, std::move(work)); };
}

void Scheduler::setPostedFunctionNotifier(std::function<void()> notifier) {
    std::lock_guard<std::mutex> lock(_performMutex);
    _postedFunctionNotifier = std::move(notifier);
}

void Scheduler::removeAllFunctionsToBePerformedInEngineThread() {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.erase(std::remove_if(_functionsToPerform.begin(), _functionsToPerform.end(),
                                             [](const PostedFunction& posted) { return posted.kind == PostedWork::BoundToVM; }),
                              _functionsToPerform.end());
    _functionsPosted.store(!_functionsToPerform.empty(), std::memory_order_relaxed);
    if (_functionsToPerform.empty()) {
        // With an empty queue runPostedFunctions returns before it resets this mark, so without
        // this line the next post would notify nobody.
        _notificationOutstanding = false;
    }
}

} // namespace velamo
