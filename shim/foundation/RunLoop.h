#pragma once

#include "shim/foundation/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace shim {

// The main run loop: one thread runs it, any thread feeds it. It runs posted functions (the main
// queue) and one-shot and repeating timers (delayed performs, display refresh), and sleeps
// through its clock when there is nothing to do.
//
// One pass runs the functions posted before the pass began, in posting order, as far as one
// turn's PostedWorkBudget goes (the rest lead the next pass), then the timers due at the pass's
// start time that existed before the pass began, in deadline order (equal deadlines in the order
// they were added). Work added during a pass waits for the next pass, so a timer with no delay
// never runs inside the code that added it. A quit is seen between posted functions.
class RunLoop {
public:
    using Function = std::function<void()>;
    // 0 never names a timer.
    using TimerId = uint64_t;

    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    Clock& clock() const { return *_clock; }
    const std::shared_ptr<Clock>& sharedClock() const { return _clock; }

    // Any thread. Queues `function` for the loop thread and wakes the loop.
    void post(Function function);

    // Any thread. A timer that fires once, `delay` from now (a negative delay counts as none).
    TimerId addTimer(Clock::Time delay, Function function);
    // Any thread. A timer that fires once when the clock reaches `deadline`.
    TimerId addTimerAt(Clock::Time deadline, Function function);
    // Any thread. A timer that fires every `interval` from now on until cancelled. Fires that
    // the loop was too late for are skipped, not bunched. A non-positive interval is refused: 0.
    TimerId addRepeatingTimer(Clock::Time interval, Function function);
    // Any thread. Stops the timer, also from inside its own callback; false when it was not
    // pending (unknown, already fired or already cancelled).
    bool cancelTimer(TimerId id);

    // Runs passes until quit() is called, sleeping through the clock in between.
    void run();
    // Any thread. Makes run() return after its current pass, in which no further posted function
    // starts; a quit before run() makes the next run() return after one pass.
    void quit();
    // Runs one pass without waiting and returns how many functions and timers ran.
    size_t runPending();

private:
    // Timers ordered by (deadline in nanoseconds, order of insertion).
    using TimerKey = std::pair<int64_t, uint64_t>;
    struct Timer {
        TimerId id = 0;
        // Zero for a one-shot timer.
        Clock::Time interval{};
        Function function;
    };

    TimerId insertTimer(Clock::Time deadline, Clock::Time interval, Function function);
    size_t runPosted();
    size_t runDueTimers(Clock::Time now, uint64_t sequenceLimit);
    // With the lock held: the first timer due at `now` that is older than `sequenceLimit`.
    std::map<TimerKey, Timer>::iterator findDueTimer(Clock::Time now, uint64_t sequenceLimit);
    void rescheduleAfterFire(Timer timer, Clock::Time firedDeadline);
    void waitForWork(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Clock> _clock;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Function> _posted;
    std::map<TimerKey, Timer> _timers;
    std::unordered_map<TimerId, TimerKey> _timerKeys;
    TimerId _nextTimerId = 1;
    uint64_t _nextSequence = 0;
    // The repeating timer whose callback runs now, and whether it was cancelled meanwhile.
    TimerId _firingTimer = 0;
    bool _firingTimerCancelled = false;
    bool _quitRequested = false;
};

} // namespace shim
