/*
 * Covers the order and timing rules of RunLoop on a single thread: posted functions, one-shot and
 * repeating timers, cancelling and quitting. Most tests advance a ManualClock and then call
 * runPending(), which makes one pass and returns how many functions and timers it ran. The others
 * call run(), which repeats passes and moves the manual clock to the next deadline when nothing is
 * due. Callbacks mostly append to a log, so the order they ran in can be compared.
 */
#include "shim/foundation/ManualClock.h"
#include "shim/foundation/PostedWorkBudget.h"
#include "shim/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shim::Clock;
using shim::ManualClock;
using shim::RunLoop;

class RunLoopTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RunLoop loop{clock};
    std::vector<std::string> log;

    // The label is copied into the function, but the log is reached through the fixture.
    RunLoop::Function record(std::string what) {
        return [this, what] { log.push_back(what); };
    }
};

TEST_F(RunLoopTest, PostedFunctionsRunInPostingOrderAndLaterPostsWaitForTheNextPass) {
    loop.post(record("a"));
    loop.post([this] {
        log.push_back("b");
        loop.post(record("posted by b"));
    });
    loop.post(record("c"));

    // The function posted by "b" is not counted. A pass takes only what was queued when it began,
    // so a function that keeps posting itself cannot hold the loop in one pass.
    EXPECT_EQ(loop.runPending(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_EQ(log.back(), "posted by b");
}

TEST_F(RunLoopTest, TimersFireAtTheirDeadlinesInDeadlineThenInsertionOrder) {
    loop.addTimer(30ms, record("30"));
    loop.addTimer(10ms, record("10 first"));
    loop.addTimer(20ms, record("20"));
    loop.addTimer(10ms, record("10 second"));

    clock->advance(9ms);
    EXPECT_EQ(loop.runPending(), 0u);
    // A timer is due as soon as the clock reaches its deadline, not only once it has passed.
    clock->advance(1ms);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"10 first", "10 second"}));
    // At 35 ms both remaining timers are overdue in one pass; they still go by deadline, although
    // "30" was added first.
    clock->advance(25ms);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"10 first", "10 second", "20", "30"}));
    EXPECT_EQ(loop.runPending(), 0u);
}

TEST_F(RunLoopTest, TimerWithoutDelayNeverRunsInsideTheCodeThatAddedIt) {
    loop.post([this] {
        // Its deadline is already reached when it is added, yet it waits for the next pass.
        loop.addTimer(0ms, record("timer"));
        log.push_back("poster done");
    });
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"poster done"}));
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"poster done", "timer"}));
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsGridAndSkipsFiresTheLoopWasLateFor) {
    int fires = 0;
    loop.addRepeatingTimer(10ms, [&] { ++fires; });

    clock->advance(10ms);
    loop.runPending();
    EXPECT_EQ(fires, 1);
    clock->advance(35ms); // now 45: the fires due at 20, 30 and 40 collapse into one
    loop.runPending();
    EXPECT_EQ(fires, 2);
    // The next fire stays on the 10 ms grid at 50; counted from the late fire at 45 it would be
    // 55.
    clock->advanceTo(Clock::Time(49ms));
    EXPECT_EQ(loop.runPending(), 0u);
    clock->advanceTo(Clock::Time(50ms));
    loop.runPending();
    EXPECT_EQ(fires, 3);
}

TEST_F(RunLoopTest, CancelledTimersNeverFireAndCancelReportsWhetherOneWasPending) {
    const RunLoop::TimerId once = loop.addTimer(10ms, record("once"));
    const RunLoop::TimerId fired = loop.addTimer(5ms, record("fired"));
    clock->advance(5ms);
    loop.runPending();

    EXPECT_FALSE(loop.cancelTimer(fired));
    EXPECT_TRUE(loop.cancelTimer(once));
    EXPECT_FALSE(loop.cancelTimer(once));
    // 0 is never a timer's id: it is what the add functions return when they refuse.
    EXPECT_FALSE(loop.cancelTimer(0));
    clock->advance(1s);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"fired"}));
}

TEST_F(RunLoopTest, RepeatingTimerCancelledInsideItsOwnCallbackStops) {
    int fires = 0;
    RunLoop::TimerId id = 0;
    // The callback captures id by reference, as the value is assigned only after the callback is
    // built. A repeating timer still counts as pending while its callback runs, so cancelling it
    // there returns true.
    id = loop.addRepeatingTimer(10ms, [&] {
        ++fires;
        EXPECT_TRUE(loop.cancelTimer(id));
    });
    for (int i = 0; i < 3; ++i) {
        clock->advance(10ms);
        loop.runPending();
    }
    EXPECT_EQ(fires, 1);
}

TEST_F(RunLoopTest, TimerCancelledByAnEarlierTimerOfTheSamePassDoesNotFire) {
    RunLoop::TimerId second = 0;
    loop.addTimer(10ms, [&] { loop.cancelTimer(second); });
    second = loop.addTimer(10ms, record("second"));
    clock->advance(10ms);
    // Both timers are due when the pass begins, so the loop has to notice the cancellation between
    // them. The count of 1 leaves out the cancelled one.
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(RunLoopTest, RefusesWhatCouldNeverRun) {
    // A repeating timer needs a positive interval to have a next grid point. Refused timers give
    // id 0, and a null posted function is dropped without being counted.
    EXPECT_EQ(loop.addRepeatingTimer(0ms, record("zero")), 0u);
    EXPECT_EQ(loop.addRepeatingTimer(-5ms, record("negative")), 0u);
    EXPECT_EQ(loop.addTimer(1ms, nullptr), 0u);
    loop.post(nullptr);
    clock->advance(1s);
    EXPECT_EQ(loop.runPending(), 0u);
}

TEST_F(RunLoopTest, RunOnAManualClockJumpsFromDeadlineToDeadline) {
    std::vector<Clock::Time> seen;
    // The later timer is added first, so the order seen comes from the deadlines. It also quits,
    // which is what makes run() return.
    loop.addTimer(2s, [&] {
        seen.push_back(clock->now());
        loop.quit();
    });
    loop.addTimer(1s, [&] { seen.push_back(clock->now()); });

    loop.run();
    EXPECT_EQ(seen, (std::vector<Clock::Time>{Clock::Time(1s), Clock::Time(2s)}));
}

// A pass runs at most one turn's count of posted functions (fewer when its time runs out first);
// the rest lead the next passes, ahead of what was posted since.
TEST_F(RunLoopTest, PostedFunctionsBeyondOneTurnsBudgetLeadTheNextPass) {
    constexpr size_t kTurn = shim::PostedWorkBudget::kFunctionsPerTurn;
    for (size_t i = 0; i < kTurn + 1; ++i) {
        loop.post(record(i < kTurn ? "early" : "leftover"));
    }
    const size_t first = loop.runPending();
    // Only bounds are checked, because the pass may run out of time before it reaches its count.
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, kTurn);
    loop.post(record("later"));
    // Passes repeat until one runs nothing, as time limits can split the work over more than two
    // of them.
    while (loop.runPending() > 0) {
    }
    ASSERT_EQ(log.size(), kTurn + 2);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"leftover", "later"}));
}

// A quit made by a posted function (a signal's stop, a script's close) ends the pass before the
// next posted function; what is left stays queued.
TEST_F(RunLoopTest, QuitDuringAPassStopsItBetweenPostedFunctions) {
    loop.post([this] {
        log.push_back("quitting");
        loop.quit();
    });
    loop.post(record("after the quit"));
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"quitting"}));
    // The quit ended run() but did not empty the queue, and it does not stop a later runPending().
    EXPECT_EQ(loop.runPending(), 1u);
}

TEST_F(RunLoopTest, QuitBeforeRunMakesRunReturnAfterOnePass) {
    loop.post(record("posted"));
    loop.addTimer(1h, record("far"));
    loop.quit();
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"posted"}));
    // The early quit is remembered, so run() makes its one pass and returns without jumping to the
    // timer an hour ahead.
    EXPECT_EQ(clock->now(), Clock::Time::zero());
}

} // namespace
