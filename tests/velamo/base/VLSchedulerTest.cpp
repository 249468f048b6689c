/*
 * Drives the scheduler by hand with made-up steps and compares what the callbacks recorded with
 * exact expectations. The fixture gives each test a new scheduler and two addresses to use as
 * targets. A timer's first update just starts its clock, so tests open with an update that must
 * not fire anything. The parameterised suites cover timing, steps lost to float rounding, and
 * targets that die while their timers are being removed. The rest cover changes made from inside
 * callbacks, the queue of posted functions and its budget per update, and the array that holds
 * references.
 */
#include "base/VLScheduler.h"
#include "base/vlCArray.h"
#include "shim/foundation/PostedWorkBudget.h"
#include "velamo/base/TrackedRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo::Scheduler;
using velamo::kRepeatForever;

class SchedulerTest : public ::testing::Test {
protected:
    // A callback that records every step it is given.
    velamo::vlSchedulerFunc recorder(std::vector<float>* fired) {
        // Keeps a raw pointer, so the vector has to outlive the last update that can fire this
        // callback.
        return [fired](float dt) { fired->push_back(dt); };
    }

    Scheduler scheduler;
    // The scheduler is given just the address as a key; the value is never read.
    int target = 0;
    int otherTarget = 0;
};

// ---- Timing of one timer, driven by a synthetic dt.

struct TimingCase {
    const char* name;
    float interval;
    // Counts the firings after the first: 0 gives one firing, and 2 gives three, as
    // RepeatCountsFirings shows.
    uint32_t repeat;
    // Replaces the interval for the first firing. With delay 2 and interval 1, three steps of 1.0
    // give nothing, then a firing with 2.0, then one with 1.0.
    float delay;
    std::vector<float> dts;
    // One inner list for each entry of dts, holding the steps passed to the callback in that
    // update; an empty list means it must stay silent. In CatchUpKeepsTheRemainder the step of 2.5
    // yields two firings of 1.0 and leaves 0.5, which the next 0.5 completes to a third.
    std::vector<std::vector<float>> firedPerUpdate;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SchedulerTiming : public SchedulerTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(SchedulerTiming, FiresWithTheExpectedStepsInEachUpdate) {
    const TimingCase& c = GetParam();
    std::vector<float> fired;
    scheduler.schedule(recorder(&fired), &target, c.interval, c.repeat, c.delay, false, "t");
    // An ASSERT leaves the test here on a mismatch, which keeps the loop from indexing past the
    // end of firedPerUpdate.
    ASSERT_EQ(c.dts.size(), c.firedPerUpdate.size());
    for (size_t i = 0; i < c.dts.size(); ++i) {
        fired.clear();
        scheduler.update(c.dts[i]);
        // Comparing floats exactly works because the steps in the cases are sums of powers of two,
        // such as 0.25 and 2.5, and lose nothing to rounding.
        EXPECT_EQ(fired, c.firedPerUpdate[i]) << "update " << i;
    }
}

// The first update of every case only starts the clock, whatever its dt.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerTiming,
    ::testing::Values(
        TimingCase{"OnceAfterOneSecond", 1.0f, 0, 0.0f, {5.0f, 0.5f, 0.5f, 1.0f, 1.0f},
                   {{}, {}, {1.0f}, {}, {}}},
        TimingCase{"CatchUpKeepsTheRemainder", 1.0f, kRepeatForever, 0.0f, {0.0f, 2.5f, 0.5f},
                   {{}, {1.0f, 1.0f}, {1.0f}}},
        TimingCase{"RepeatCountsFirings", 1.0f, 2, 0.0f, {0.0f, 5.0f, 5.0f},
                   {{}, {1.0f, 1.0f, 1.0f}, {}}},
        TimingCase{"IntervalZeroFiresOncePerUpdate", 0.0f, kRepeatForever, 0.0f,
                   {0.0f, 0.25f, 0.5f, 0.0f}, {{}, {0.25f}, {0.5f}, {0.0f}}},
        TimingCase{"DelayThenRepeat", 1.0f, 1, 2.0f, {0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                   {{}, {}, {2.0f}, {1.0f}, {}}},
        TimingCase{"DelayEndingWithIntervalZeroFiresTwice", 0.0f, 3, 0.5f, {0.0f, 0.75f, 0.5f},
                   {{}, {0.5f, 0.25f}, {0.5f}}},
        TimingCase{"DelayEndingExactlyFiresTheZeroRemainder", 0.0f, 3, 0.5f, {0.0f, 0.5f},
                   {{}, {0.5f, 0.0f}}},
        TimingCase{"DelayAloneEndsARepeatOfZero", 1.0f, 0, 0.5f, {0.0f, 3.0f, 3.0f},
                   {{}, {0.5f}, {}}}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// ---- Steps too small for the float clock.

struct SpinCase {
    const char* name;
    float interval;
    float dt;
    // Expected firings for a step of 2.0 after the clock restarted. Interval 1 gives two. Interval
    // 1e-9 gives one, because 2.0 minus 1e-9 rounds back to 2.0 in a float and the catch-up has to
    // give up after that firing.
    size_t firingsInTheNextTwoSeconds;
};
void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

// In these cases subtracting the interval from the collected time changes nothing: 1e30 - 1 is
// still 1e30 as a float, and infinity stays infinity. A catch-up loop that waited for the time to
// fall below the interval would never end.
class SchedulerUnrepresentableStep : public SchedulerTest,
                                     public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SchedulerUnrepresentableStep, CatchUpEndsAndTheClockStartsAgain) {
    std::vector<float> fired;
    // This shorter overload takes no repeat or delay; the tests here rely on it to go on firing
    // until it is unscheduled.
    scheduler.schedule(recorder(&fired), &target, GetParam().interval, false, "t");
    scheduler.update(0.0f);
    scheduler.update(GetParam().dt);
    // The number of firings is left open here, as it depends on where the catch-up gives up.
    EXPECT_FALSE(fired.empty());
    fired.clear();
    scheduler.update(2.0f);
    // Time left over from the oversized step would show up here as extra firings.
    EXPECT_EQ(fired.size(), GetParam().firingsInTheNextTwoSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerUnrepresentableStep,
    ::testing::Values(SpinCase{"TinyInterval", 1e-9f, 1.0f, 1},
                      SpinCase{"HugeDt", 1.0f, 1e30f, 2},
                      SpinCase{"InfiniteDt", 1.0f, std::numeric_limits<float>::infinity(), 2}),
    [](const ::testing::TestParamInfo<SpinCase>& info) { return std::string(info.param.name); });

// ---- Rescheduling a key.

TEST_F(SchedulerTest, SchedulingAnExistingKeyLogsAndChangesOnlyTheInterval) {
    std::vector<float> first;
    std::vector<float> second;
    // Repeat 1 allows two firings, which is what later shows whether the second call replaced it.
    scheduler.schedule(recorder(&first), &target, 1.0f, 1, 0.0f, false, "t");
    scheduler.update(0.0f);
    scheduler.update(0.5f);

    ::testing::internal::CaptureStdout();
    scheduler.schedule(recorder(&second), &target, 2.0f, kRepeatForever, 0.0f, false, "t");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "VLScheduler#scheduleSelector. Selector already scheduled. Updating interval from: "
              "1.0000 to 2.0000\n");

    // Old callback, collected time and repeat stay: 0.5 + 1.5 reaches 2, then a second firing ends it.
    scheduler.update(1.5f);
    scheduler.update(2.0f);
    // A third step that must add nothing: had kRepeatForever been taken over, first would end up
    // with three entries.
    scheduler.update(2.0f);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(first, (std::vector<float>{2.0f, 2.0f}));
}

TEST_F(SchedulerTest, CallbackReschedulingItsKeyKeepsTheStepForTheRestOfTheUpdate) {
    std::vector<float> fired;
    scheduler.schedule(
        [&](float dt) {
            // The reschedule logs on each firing, so the capture is opened and closed within one
            // call; GoogleTest allows one stdout capture at a time.
            fired.push_back(dt);
            ::testing::internal::CaptureStdout();
            // The null callback is harmless because the key exists and just the interval is taken
            // over, as the test above pins down.
            scheduler.schedule(nullptr, &target, 2.0f, false, "t");
            ::testing::internal::GetCapturedStdout();
        },
        &target, 1.0f, false, "t");
    scheduler.update(0.0f);
    scheduler.update(3.0f);
    // The step of 3.0 is split by the old interval into three firings, although the first of them
    // already set the interval to 2. The new value shows in the next update, where 2.0 gives a
    // single firing.
    EXPECT_EQ(fired, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    fired.clear();
    scheduler.update(2.0f);
    EXPECT_EQ(fired, (std::vector<float>{2.0f}));
}

// ---- Removal from inside callbacks.

TEST_F(SchedulerTest, TimerUnscheduledInsideCallbackDoesNotFireAgain) {
    std::vector<float> self;
    std::vector<float> next;
    // The callback's copy of this pointer makes its lifetime visible: the weak pointer expires
    // when the callback object is destroyed.
    auto probe = std::make_shared<int>(0);
    std::weak_ptr<int> watch = probe;
    bool aliveInsideCallback = false;
    scheduler.schedule(
        [&, probe](float dt) {
            self.push_back(dt);
            scheduler.unschedule("self", &target);
            // Unscheduling must not destroy the callback while it is still running, or its
            // captures would vanish under it.
            aliveInsideCallback = !watch.expired();
        },
        &target, 1.0f, false, "self");
    // Drops the test's own reference, so from here the callback holds the last one.
    probe.reset();
    scheduler.schedule(recorder(&next), &target, 1.0f, false, "next");

    scheduler.update(0.0f);
    // Three firings are owed to both timers. The first stops after one, the second gets its full
    // three.
    scheduler.update(3.0f);
    EXPECT_EQ(self, std::vector<float>{1.0f});
    EXPECT_TRUE(aliveInsideCallback);
    // The timer, and with it its callback, is gone once its update has returned.
    EXPECT_TRUE(watch.expired());
    // The timer after it moved down a slot and still had its turn in the same walk.
    EXPECT_EQ(next, (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

TEST_F(SchedulerTest, TimerReplacedUnderItsKeyByItsOwnCallbackLeavesTheNewOneScheduled) {
    std::vector<float> replacement;
    // A sibling keeps the target's array from running empty.
    scheduler.schedule(nullptr, &target, 1.0f, false, "sibling");
    // The old timer may still have a firing left when it removes itself. Whatever ends it must not
    // go by the key alone, since by then the key belongs to the replacement.
    scheduler.schedule(
        [&](float) {
            scheduler.unschedule("t", &target);
            scheduler.schedule(recorder(&replacement), &target, 0.0f, false, "t");
        },
        &target, 1.0f, 1, 0.0f, false, "t");
    scheduler.update(0.0f);
    scheduler.update(3.0f);
    scheduler.update(0.25f);
    // The replacement fires at 0.25, so its clock was already started during the update of 3.0;
    // otherwise this step would merely have started it.
    EXPECT_EQ(replacement, std::vector<float>{0.25f});
}

// A component whose destructor unschedules the timer it keeps on its host, as engine objects do.
class Component {
public:
    // Keeps a reference to the scheduler, which must therefore outlive the component.
    Component(Scheduler& scheduler, void* host) : _scheduler(scheduler), _host(host) {}
    // Matches on key and host, so the timer has to be scheduled under "component" with the same
    // host for this to find it.
    ~Component() { _scheduler.unschedule("component", _host); }
    // A copy would unschedule the same timer again when it died.
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::vector<float> fired;

private:
    Scheduler& _scheduler;
    void* _host;
};

TEST_F(SchedulerTest, CallbackDeletingItsOwnerIsNotCalledAgain) {
    auto component = std::make_unique<Component>(scheduler, &target);
    Component* raw = component.get();
    std::vector<float> sibling;
    int calls = 0;
    scheduler.schedule(
        [&, raw](float dt) {
            ++calls;
            // Touches the owner first: a further call would use freed memory.
            raw->fired.push_back(dt);
            // Runs the destructor, which unschedules the timer whose callback is executing at this
            // moment.
            component.reset();
        },
        &target, 1.0f, false, "component");
    scheduler.schedule(recorder(&sibling), &target, 1.0f, false, "sibling");

    scheduler.update(0.0f);
    scheduler.update(3.0f);
    scheduler.update(3.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(component, nullptr);
    // Three firings from each of the two steps of 3.0: the sibling loses no turn when the timer
    // before it disappears.
    EXPECT_EQ(sibling.size(), 6u);
}

TEST_F(SchedulerTest, CallbackUnschedulingItsWholeTargetSkipsTheRestOfIt) {
    std::vector<float> first;
    std::vector<float> later;
    std::vector<float> other;
    scheduler.schedule(
        [&](float dt) {
            first.push_back(dt);
            scheduler.unscheduleAllForTarget(&target);
        },
        &target, 1.0f, false, "first");
    scheduler.schedule(recorder(&later), &target, 1.0f, false, "later");
    scheduler.schedule(recorder(&other), &otherTarget, 1.0f, false, "other");

    scheduler.update(0.0f);
    // Two firings are owed to each timer. The first callback gets one and then removes its target,
    // the later timer gets none, and the other target still gets both.
    scheduler.update(2.0f);
    scheduler.update(2.0f);
    EXPECT_EQ(first, std::vector<float>{1.0f});
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(other.size(), 4u);

    // The emptied entry is gone: the target can be scheduled again, even as paused.
    std::vector<float> again;
    // Scheduled paused under the key used before. If the old unpaused entry had survived, the
    // first update would start the clock and the second would fire, which is why two updates
    // follow.
    scheduler.schedule(recorder(&again), &target, 0.0f, true, "first");
    scheduler.update(1.0f);
    scheduler.update(1.0f);
    EXPECT_TRUE(again.empty());
}

TEST_F(SchedulerTest, CallbackUnschedulingEverythingEndsTheWalkSafely) {
    std::vector<float> before;
    std::vector<float> after;
    int third = 0;
    scheduler.schedule(recorder(&before), &otherTarget, 1.0f, false, "before");
    // Sits between the two recorders, so its call comes after one target has had its turn and
    // before the next.
    scheduler.schedule([&](float) { scheduler.unscheduleAll(); }, &target, 1.0f, false, "all");
    scheduler.schedule(recorder(&after), &third, 1.0f, false, "after");

    scheduler.update(0.0f);
    scheduler.update(1.0f);
    scheduler.update(1.0f);
    // One firing, from the update in which everything was removed; the last update finds nothing
    // to run.
    EXPECT_EQ(before, std::vector<float>{1.0f});
    EXPECT_TRUE(after.empty());
}

TEST_F(SchedulerTest, CallbackSchedulingANewTargetOnlyStartsItsClockInTheSameWalk) {
    std::vector<float> added;
    // Repeat 0 makes this fire once, so the new timer is scheduled a single time and its key is
    // not touched again.
    scheduler.schedule(
        [&](float) { scheduler.schedule(recorder(&added), &otherTarget, 0.0f, false, "added"); },
        &target, 0.0f, 0, 0.0f, false, "adder");
    scheduler.update(0.0f);
    // The walk reaches the new target in this same update, but that visit just starts its clock.
    // The following 0.25 is then its first real step.
    scheduler.update(0.5f);
    EXPECT_TRUE(added.empty());
    scheduler.update(0.25f);
    EXPECT_EQ(added, std::vector<float>{0.25f});
}

TEST_F(SchedulerTest, PausedTargetIsNeverUpdated) {
    std::vector<float> fired;
    scheduler.schedule(recorder(&fired), &target, 0.0f, true, "t");
    // An unpaused timer with interval 0 would start its clock in the first round and fire in the
    // next two.
    for (int i = 0; i < 3; ++i) {
        scheduler.update(1.0f);
    }
    EXPECT_TRUE(fired.empty());
}

TEST_F(SchedulerTest, UnscheduleOfUnknownTimersChangesNothing) {
    std::vector<float> fired;
    scheduler.schedule(recorder(&fired), &target, 0.0f, false, "t");
    // Each call misses in a different way: a null target, a key that is not scheduled, or a target
    // without timers. The existing timer must come through with its clock intact.
    scheduler.unschedule("t", nullptr);
    scheduler.unschedule("", &target);
    scheduler.unschedule("missing", &target);
    scheduler.unschedule("t", &otherTarget);
    scheduler.unscheduleAllForTarget(nullptr);
    scheduler.unscheduleAllForTarget(&otherTarget);
    scheduler.update(0.0f);
    scheduler.update(1.0f);
    EXPECT_EQ(fired, std::vector<float>{1.0f});
}

// ---- The perform queue.

TEST_F(SchedulerTest, FunctionPostedByAFunctionRunsInTheNextUpdate) {
    std::vector<std::string> ran;
    scheduler.performFunctionInEngineThread([&] {
        ran.push_back("outer");
        scheduler.performFunctionInEngineThread([&] { ran.push_back("inner"); });
    });
    scheduler.update(0.0f);
    EXPECT_EQ(ran, std::vector<std::string>{"outer"});
    scheduler.update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(SchedulerTest, FunctionPostedByATimerRunsInTheSameUpdate) {
    bool ran = false;
    // The timer fires in the second update, and the function it posts runs before that update
    // returns, so posted functions are run after the timers.
    scheduler.schedule([&](float) { scheduler.performFunctionInEngineThread([&] { ran = true; }); },
                       &target, 0.0f, 0, 0.0f, false, "t");
    scheduler.update(0.0f);
    EXPECT_FALSE(ran);
    scheduler.update(0.0f);
    EXPECT_TRUE(ran);
}

TEST_F(SchedulerTest, RemovedFunctionsNeverRun) {
    int ran = 0;
    scheduler.performFunctionInEngineThread([&] { ++ran; });
    scheduler.performFunctionInEngineThread([&] { ++ran; });
    scheduler.removeAllFunctionsToBePerformedInEngineThread();
    // Updating twice also rules out that the functions were merely put off to a later turn.
    scheduler.update(0.0f);
    scheduler.update(0.0f);
    EXPECT_EQ(ran, 0);
}

TEST_F(SchedulerTest, NativeCompletionsOutliveTheDropOfScriptWorkInPostOrder) {
    std::vector<std::string> ran;
    // The fixture owns the scheduler, so the shared pointer gets a deleter that does nothing.
    const shim::MainQueueFunction native = Scheduler::mainQueueOf(
        std::shared_ptr<Scheduler>(&scheduler, [](Scheduler*) {}), Scheduler::PostedWork::Native);
    native([&] { ran.push_back("download 1"); });
    scheduler.performFunctionInEngineThread([&] { ran.push_back("script"); });
    scheduler.performNativeCompletion([&] { ran.push_back("task"); });
    native([&] { ran.push_back("download 2"); });
    // Drops the script function and leaves the native ones, whichever of the two routes posted
    // them, in their common order.
    scheduler.removeAllFunctionsToBePerformedInEngineThread();
    scheduler.update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"download 1", "task", "download 2"}));
}

// One update runs at most one turn's count of posted functions (fewer when its time runs out
// first); the rest run first in the next updates, in posting order, and a removal still reaches them.
TEST_F(SchedulerTest, FunctionsBeyondOneTurnsBudgetWaitForTheNextUpdatesInOrder) {
    constexpr size_t kTurn = shim::PostedWorkBudget::kFunctionsPerTurn;
    std::vector<size_t> ran;
    for (size_t i = 0; i < kTurn + 3; ++i) {
        scheduler.performNativeCompletion([&ran, i] { ran.push_back(i); });
    }
    // Last in line behind kTurn + 3 functions, so the first update cannot reach it. If the removal
    // missed it, a stray 0 would appear in ran.
    scheduler.performFunctionInEngineThread([&ran] { ran.push_back(0); });
    scheduler.update(0.0f);
    // At least one function has to run per update, or the draining loop below might never finish.
    ASSERT_GE(ran.size(), 1u);
    ASSERT_LE(ran.size(), kTurn);
    // kTurn + 4 functions were posted and at most kTurn have run, so at least four are still
    // waiting.
    EXPECT_TRUE(scheduler.hasPostedFunctions());
    // Posted while older functions wait, so it must come after them and not be run ahead in the
    // next turn.
    scheduler.performNativeCompletion([&ran] { ran.push_back(99999); });
    scheduler.removeAllFunctionsToBePerformedInEngineThread();
    while (scheduler.hasPostedFunctions()) {
        scheduler.update(0.0f);
    }
    // The ids 0 to kTurn + 2 in posting order, followed by the late 99999.
    std::vector<size_t> expected(kTurn + 3);
    std::iota(expected.begin(), expected.end(), 0);
    expected.push_back(99999);
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(scheduler.hasPostedFunctions());
}

// Slow functions end a turn once its time is used, however few have run.
TEST_F(SchedulerTest, SlowFunctionsEndATurnOnceItsTimeIsUsed) {
    int ran = 0;
    for (int i = 0; i < 20; ++i) {
        scheduler.performNativeCompletion([&ran] {
            // Half a turn each, so about two functions use up the time of one update.
            std::this_thread::sleep_for(shim::PostedWorkBudget::kTimePerTurn / 2);
            ++ran;
        });
    }
    scheduler.update(0.0f);
    EXPECT_GE(ran, 1);
    // Allows one function more than the two that fill a turn, and stays far below the 20 a turn
    // without a time limit would run.
    EXPECT_LE(ran, 3);
    while (scheduler.hasPostedFunctions()) {
        scheduler.update(0.0f);
    }
    EXPECT_EQ(ran, 20);
}

TEST(SchedulerLifetime, DestructionReleasesTimersAndDropsQueuedFunctions) {
    auto probe = std::make_shared<int>(0);
    std::weak_ptr<int> watch = probe;
    int target = 0;
    bool ran = false;
    {
        // A local scheduler in its own block, because the test needs to see what its destruction
        // does.
        Scheduler scheduler;
        scheduler.schedule([probe](float) {}, &target, 1.0f, false, "t");
        scheduler.performFunctionInEngineThread([&ran] { ran = true; });
        probe.reset();
        // The scheduler's copy of the callback now keeps the probe alive on its own.
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

// ---- A timer whose callback holds the only reference to its target, whose destructor
// unschedules the target's own timers: removal re-enters the scheduler.

struct ReentryCase {
    const char* name;
    // How the owning timer goes; runs with the scheduler that holds it (null for destruction).
    std::function<void(std::unique_ptr<Scheduler>&, void* target)> remove;
    // What the target's destructor does.
    std::function<void(Scheduler&, void* target)> onTargetDestroyed;
};

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

class SchedulerReentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(SchedulerReentry, TargetDestroyedDuringRemovalLeavesTheSchedulerWhole) {
    const ReentryCase& c = GetParam();
    auto scheduler = std::make_unique<Scheduler>();
    std::vector<std::string> destroyed;
    // Needed by the destruction case: reset clears the unique_ptr before it deletes, so the
    // target's destructor could not reach the scheduler through it.
    Scheduler* raw = scheduler.get();
    // Declared before the object is created because the lambda below captures it by reference and
    // reads it once the target is being destroyed.
    velamo::Ref* owner = nullptr;
    owner = new velamo_test::TrackedRef(&destroyed, "target", [&] {
        if (c.onTargetDestroyed) {
            c.onTargetDestroyed(*raw, owner);
        }
    });
    // Takes over the reference the object was created with and gives it back when the last copy
    // goes.
    std::shared_ptr<velamo::Ref> hold(owner, [](velamo::Ref* r) { r->release(); });
    std::vector<float> fired;
    // The owning timer is placed between two others, so a re-entrant removal can take entries from
    // either side of the one being removed.
    scheduler->schedule([&fired](float dt) { fired.push_back(dt); }, owner, 1.0f, false, "before");
    scheduler->schedule([hold](float) {}, owner, 1.0f, false, "owner");
    scheduler->schedule([&fired](float dt) { fired.push_back(dt); }, owner, 1.0f, false, "after");
    // Leaves the copy inside the "owner" callback as the last one, so destroying that callback
    // destroys the target.
    hold.reset();
    int other = 0;
    scheduler->schedule([&other](float) { ++other; }, &other, 1.0f, false, "other");

    c.remove(scheduler, owner);
    // The target has to be destroyed during the removal, and exactly once.
    EXPECT_EQ(destroyed, std::vector<std::string>{"target"});
    // Null in the SchedulerDestroyed case. Otherwise more updates and a full removal follow, to
    // show that the remaining entries can still be walked and cleared.
    if (scheduler) {
        scheduler->update(0.0f);
        scheduler->update(1.0f);
        scheduler->unscheduleAll();
        scheduler->update(1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerReentry,
    ::testing::Values(
        ReentryCase{"UnscheduleThenTargetUnschedulesAll",
                    [](auto& s, void* t) { s->unschedule("owner", t); },
                    [](Scheduler& s, void* t) { s.unscheduleAllForTarget(t); }},
        ReentryCase{"UnscheduleThenTargetUnschedulesEachKey",
                    [](auto& s, void* t) { s->unschedule("owner", t); },
                    [](Scheduler& s, void* t) {
                        // Removes the two neighbours in reverse order while the removal of "owner"
                        // is still in progress.
                        s.unschedule("after", t);
                        s.unschedule("before", t);
                    }},
        ReentryCase{"UnscheduleAllForTarget",
                    [](auto& s, void* t) { s->unscheduleAllForTarget(t); },
                    [](Scheduler& s, void* t) { s.unschedule("before", t); }},
        ReentryCase{"UnscheduleAll", [](auto& s, void*) { s->unscheduleAll(); },
                    [](Scheduler& s, void* t) {
                        // Re-enters the call that is already running, first for this target and
                        // then for everything.
                        s.unscheduleAllForTarget(t);
                        s.unscheduleAll();
                    }},
        ReentryCase{"SchedulerDestroyed", [](auto& s, void*) { s.reset(); },
                    [](Scheduler& s, void* t) { s.unscheduleAllForTarget(t); }}),
    [](const ::testing::TestParamInfo<ReentryCase>& info) { return std::string(info.param.name); });

TEST(SchedulerReentryDuringUpdate, CallbackUnschedulingItsOwnerTargetEndsTheWalkSafely) {
    Scheduler scheduler;
    std::vector<std::string> destroyed;
    velamo::Ref* owner = nullptr;
    owner = new velamo_test::TrackedRef(&destroyed, "target",
                                        [&] { scheduler.unscheduleAllForTarget(owner); });
    std::shared_ptr<velamo::Ref> hold(owner, [](velamo::Ref* r) { r->release(); });
    int after = 0;
    // The callback holds the last reference to its own target. Unscheduling it leads to the
    // target's destruction, whose hook then removes the remaining timers of that target.
    scheduler.schedule([&scheduler, hold](float) { scheduler.unschedule("owner", hold.get()); },
                       owner, 1.0f, false, "owner");
    scheduler.schedule([&after](float) { ++after; }, owner, 1.0f, false, "after");
    hold.reset();
    scheduler.update(0.0f);
    scheduler.update(1.0f);
    scheduler.update(1.0f);
    EXPECT_EQ(destroyed, std::vector<std::string>{"target"});
    // The step of 1.0 owed this timer a firing too, but its target was gone before its turn.
    EXPECT_EQ(after, 0);
}

// ---- The timer array.

TEST(CArray, GrowsAndRemovesInOrderHoldingOneReferenceEach) {
    std::vector<std::string> destroyed;
    velamo::_ccArray* arr = velamo::vlArrayNew(0);
    // Asking for no capacity still gives room for seven.
    EXPECT_EQ(arr->capacity, 7);
    std::vector<velamo_test::TrackedRef*> objects;
    for (int i = 0; i < 9; ++i) {
        auto* object = new velamo_test::TrackedRef(&destroyed, std::to_string(i));
        // Appending relies on this having made room. The eighth object no longer fits in seven,
        // and the capacity doubles to 14.
        velamo::vlArrayEnsureExtraCapacity(arr, 1);
        velamo::vlArrayAppendObject(arr, object);
        // The array took its own reference, so after this it is the sole holder and a removal
        // destroys the object.
        object->release();
        objects.push_back(object);
    }
    EXPECT_EQ(arr->capacity, 14);
    EXPECT_EQ(velamo::vlArrayGetIndexOfObject(arr, objects[4]), 4);

    velamo::vlArrayRemoveObjectAtIndex(arr, 4, true);
    EXPECT_EQ(destroyed, std::vector<std::string>{"4"});
    // Object 4 is already destroyed, so its pointer serves for comparison and must not be
    // dereferenced.
    EXPECT_FALSE(velamo::vlArrayContainsObject(arr, objects[4]));
    // Later objects move down one place, which keeps their order.
    EXPECT_EQ(velamo::vlArrayGetIndexOfObject(arr, objects[5]), 4);
    EXPECT_EQ(arr->num, 8);

    destroyed.clear();
    velamo::vlArrayFree(arr);
    // The call also clears the caller's pointer; the objects are released from last to first.
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"8", "7", "6", "5", "3", "2", "1", "0"}));
}

} // namespace
