/*
 * Runs posted functions and timers in passes on one thread, while other threads add work under
 * _mutex and signal _wake. Each timer sits in _timers, sorted by deadline and sequence number, and
 * its id in _timerKeys, so both maps must change together. Callbacks run with the lock released,
 * which lets them post, add or cancel timers and quit. run() alternates a pass, a look at the quit
 * flag and a wait.
 */
#include "shim/foundation/RunLoop.h"

#include "shim/foundation/PostedWorkBudget.h"

namespace shim {

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : _clock(std::move(clock)) {}

RunLoop::~RunLoop() = default;

void RunLoop::post(Function function) {
    if (!function) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _posted.push_back(std::move(function));
    }
    _wake.notify_one();
}

RunLoop::TimerId RunLoop::addTimer(Clock::Time delay, Function function) {
    if (delay < Clock::Time::zero()) {
        delay = Clock::Time::zero();
    }
    return insertTimer(_clock->now() + delay, Clock::Time::zero(), std::move(function));
}

RunLoop::TimerId RunLoop::addTimerAt(Clock::Time deadline, Function function) {
    return insertTimer(deadline, Clock::Time::zero(), std::move(function));
}

RunLoop::TimerId RunLoop::addRepeatingTimer(Clock::Time interval, Function function) {
    if (interval <= Clock::Time::zero()) {
        return 0;
    }
    return insertTimer(_clock->now() + interval, interval, std::move(function));
}

RunLoop::TimerId RunLoop::insertTimer(Clock::Time deadline, Clock::Time interval, Function function) {
    if (!function) {
        return 0;
    }
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        id = _nextTimerId++;
        const TimerKey key(deadline.count(), _nextSequence++);
        _timers.emplace(key, Timer{id, interval, std::move(function)});
        _timerKeys.emplace(id, key);
    }
    // The loop may be asleep until a later deadline.
    _wake.notify_one();
    return id;
}

bool RunLoop::cancelTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(_mutex);
    // A repeating timer is in neither map while its callback runs, so cancelling it sets a flag
    // that rescheduleAfterFire() reads. A second cancel falls through to the lookup and returns
    // false.
    if (id != 0 && id == _firingTimer && !_firingTimerCancelled) {
        _firingTimerCancelled = true;
        return true;
    }
    const auto found = _timerKeys.find(id);
    if (found == _timerKeys.end()) {
        return false;
    }
    _timers.erase(found->second);
    _timerKeys.erase(found);
    return true;
}

void RunLoop::run() {
    while (true) {
        runPending();
        std::unique_lock<std::mutex> lock(_mutex);
        // The lock is held from this test until the wait releases it, so a quit or post cannot
        // slip in between and have its wake-up lost.
        if (_quitRequested) {
            _quitRequested = false;
            return;
        }
        waitForWork(lock);
    }
}

void RunLoop::waitForWork(std::unique_lock<std::mutex>& lock) {
    if (!_posted.empty()) {
        return;
    }
    if (_timers.empty()) {
        // Waits once without a condition: a spurious wake-up only costs an empty pass.
        _wake.wait(lock);
        return;
    }
    const Clock::Time deadline(_timers.begin()->first.first);
    if (deadline > _clock->now()) {
        _clock->waitUntil(lock, _wake, deadline);
    }
}

void RunLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quitRequested = true;
    }
    _wake.notify_one();
}

size_t RunLoop::runPending() {
    uint64_t sequenceLimit;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Taken before any callback runs. If the next number is 7, timers numbered 7 and up,
        // including those added by this pass's functions, wait for the next pass even when already
        // due.
        sequenceLimit = _nextSequence;
    }
    const Clock::Time now = _clock->now();
    const size_t posted = runPosted();
    return posted + runDueTimers(now, sequenceLimit);
}

size_t RunLoop::runPosted() {
    size_t due;
    bool quitBefore;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        due = _posted.size();
        quitBefore = _quitRequested;
    }
    // Only this thread takes from the front, so the first `due` functions stay those posted
    // before the pass; what the budget leaves keeps its place ahead of later posts.
    PostedWorkBudget budget;
    size_t ran = 0;
    while (ran < due && budget.allowsAnother()) {
        Function function;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // A quit made during the pass ends it between functions, however many are left.
            if (_quitRequested && !quitBefore) {
                break;
            }
            function = std::move(_posted.front());
            _posted.pop_front();
        }
        function();
        ++ran;
    }
    return ran;
}

size_t RunLoop::runDueTimers(Clock::Time now, uint64_t sequenceLimit) {
    size_t ran = 0;
    while (true) {
        Timer timer;
        Clock::Time deadline;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            const auto due = findDueTimer(now, sequenceLimit);
            if (due == _timers.end()) {
                return ran;
            }
            deadline = Clock::Time(due->first.first);
            timer = std::move(due->second);
            _timerKeys.erase(timer.id);
            _timers.erase(due);
            // Stays 0 for a one-shot timer, so cancelling it from its own callback returns false.
            _firingTimer = timer.interval > Clock::Time::zero() ? timer.id : 0;
            _firingTimerCancelled = false;
        }
        timer.function();
        ++ran;
        rescheduleAfterFire(std::move(timer), deadline);
    }
}

std::map<RunLoop::TimerKey, RunLoop::Timer>::iterator RunLoop::findDueTimer(Clock::Time now,
                                                                            uint64_t sequenceLimit) {
    // The first due timer may be too new for this pass, with an older one behind it, so the search
    // goes on past it.
    for (auto it = _timers.begin(); it != _timers.end() && it->first.first <= now.count(); ++it) {
        if (it->first.second < sequenceLimit) {
            return it;
        }
    }
    return _timers.end();
}

void RunLoop::rescheduleAfterFire(Timer timer, Clock::Time firedDeadline) {
    const bool repeat = timer.interval > Clock::Time::zero();
    const Clock::Time now = repeat ? _clock->now() : Clock::Time::zero();
    std::lock_guard<std::mutex> lock(_mutex);
    const bool cancelled = _firingTimerCancelled;
    _firingTimer = 0;
    _firingTimerCancelled = false;
    if (!repeat || cancelled) {
        return;
    }
    Clock::Time next = firedDeadline + timer.interval;
    if (next <= now) {
        // Moves to the first multiple of the interval strictly after now, keeping the original
        // rhythm. Fired for 100 with interval 10 and now 135, next is 110, then 110 + 10 * (2 + 1)
        // = 140.
        next += timer.interval * ((now - next) / timer.interval + 1);
    }
    // The timer keeps its id, so the caller can still cancel it, but takes a new sequence number,
    // which holds it back until a later pass.
    const TimerKey key(next.count(), _nextSequence++);
    _timerKeys.emplace(timer.id, key);
    _timers.emplace(key, std::move(timer));
}

} // namespace shim
