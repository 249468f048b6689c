/*
 * Tests when frames are delivered, first for TimerFrameSource, whose frames are timers on a
 * RunLoop, then for ManualFrameSource, which is stepped by hand. The loop runs on a ManualClock,
 * so frame times are exact to the nanosecond and no test really waits. Tests either let run() jump
 * from frame to frame until the callback quits, or advance the clock themselves and call
 * runPending() to play a loop that is late.
 */
#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/quartzcore/ManualFrameSource.h"
#include "shim/quartzcore/TimerFrameSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shim::Clock;
using shim::ManualClock;
using shim::ManualFrameSource;
using shim::RunLoop;
using shim::TimerFrameSource;

// The member order matters: the loop needs the clock and the source needs the loop. Destruction
// goes the other way, so the source can still reach its loop when it goes.
class TimerFrameSourceTest : public ::testing::Test {
protected:
    // Starting at 5 s instead of zero reveals frames laid out from the clock's zero and not from
    // the start.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Clock::Time(5s));
    RunLoop loop{clock};
    TimerFrameSource frames{loop};
    std::vector<Clock::Time> frameTimes;

    // Records each frame's time relative to the start and quits after `count` frames.
    void startRecording(int count) {
        frames.start([this, count] {
            frameTimes.push_back(clock->now() - 5s);
            if (static_cast<int>(frameTimes.size()) == count) {
                loop.quit();
            }
        });
    }
};

class TimerFrameSourceRate : public TimerFrameSourceTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimerFrameSourceRate, VirtualFramesRunBackToBackAtExactTimesWithoutDrift) {
    const int rate = GetParam();
    ASSERT_TRUE(frames.setPreferredFramesPerSecond(rate));
    startRecording(rate * 2);
    loop.run();

    ASSERT_EQ(frameTimes.size(), static_cast<size_t>(rate * 2));
    for (int k = 1; k <= rate * 2; ++k) {
        // Frame k is due at k * 1e9 / rate, cut to whole nanoseconds. At 60 Hz the third is at
        // 50000000, whereas adding 16666666 three times gives 49999998 and drifts further with
        // each frame. The 64-bit k matters, since 3 * 1e9 no longer fits an int.
        EXPECT_EQ(frameTimes[k - 1].count(), int64_t{k} * 1000000000 / rate) << "frame " << k;
    }
    EXPECT_EQ(frameTimes.back(), Clock::Time(2s));
}

// All rates but 1 leave a remainder when dividing a second into nanoseconds.
INSTANTIATE_TEST_SUITE_P(Rates, TimerFrameSourceRate, ::testing::Values(60, 30, 45, 120, 1));

TEST_F(TimerFrameSourceTest, LateLoopSkipsFramesInsteadOfBunchingThem) {
    startRecording(100);
    clock->advance(58ms); // three and a half frames at 60 Hz
    EXPECT_EQ(loop.runPending(), 1u);
    // The frames due at 16.7, 33.3 and 50 ms came as one. The next keeps to the original grid, at
    // 4e9 / 60 = 66666666, and not one interval after the late pass.
    clock->advanceTo(Clock::Time(5s) + Clock::Time(66666666));
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_EQ(frameTimes.back().count(), 66666666);
}

TEST_F(TimerFrameSourceTest, RateBeyondTheDisplayRunsAtTheDisplaysHighest) {
    ASSERT_TRUE(frames.setPreferredFramesPerSecond(std::numeric_limits<int>::max()));
    EXPECT_EQ(frames.preferredFramesPerSecond(), shim::FrameSource::kMaximumFramesPerSecond);
    startRecording(3);
    loop.run();
    EXPECT_EQ(frameTimes, (std::vector<Clock::Time>{Clock::Time(8333333), Clock::Time(16666666),
                                                    Clock::Time(25000000)}));
}

// Falling a century behind skips the missed frames in one step rather than one by one.
TEST_F(TimerFrameSourceTest, LoopFarBehindSkipsToTheNextFrameAtOnce) {
    frames.setPreferredFramesPerSecond(shim::FrameSource::kMaximumFramesPerSecond);
    startRecording(2);
    // About 3.15e18 ns, which fits a signed 64-bit count, but multiplied by the frame rate it
    // would not. At 120 Hz some 378 billion frames were missed.
    const Clock::Time century = std::chrono::hours(24 * 365 * 100);
    clock->advance(century);
    EXPECT_EQ(loop.runPending(), 1u);
    ASSERT_EQ(frameTimes.size(), 1u);
    EXPECT_EQ(frameTimes[0], century);
    loop.run();
    ASSERT_EQ(frameTimes.size(), 2u);
    EXPECT_GT(frameTimes[1], century);
    // One interval is 8333333.3 ns, rounded up here, so the next frame comes no more than one
    // interval later.
    EXPECT_LE(frameTimes[1], century + Clock::Time(8333334));
}

TEST_F(TimerFrameSourceTest, NonPositiveRateIsRefusedAndTheRateStays) {
    EXPECT_FALSE(frames.setPreferredFramesPerSecond(0));
    EXPECT_FALSE(frames.setPreferredFramesPerSecond(-30));
    EXPECT_EQ(frames.preferredFramesPerSecond(), 60);
}

TEST_F(TimerFrameSourceTest, RateChangeWhileRunningTakesEffectAtOnce) {
    startRecording(3);
    clock->advance(Clock::Time(16666666));
    loop.runPending();
    // The new interval counts from this moment: at 10 Hz the next frame is 100 ms after the first
    // one, and the old 60 Hz deadline is dropped.
    frames.setPreferredFramesPerSecond(10);
    loop.run();
    ASSERT_EQ(frameTimes.size(), 3u);
    EXPECT_EQ(frameTimes[1].count(), 16666666 + 100000000);
    EXPECT_EQ(frameTimes[2].count(), 16666666 + 200000000);
}

TEST_F(TimerFrameSourceTest, StopInsideAFrameEndsTheFrames) {
    int count = 0;
    frames.start([&] {
        ++count;
        frames.stop();
    });
    for (int i = 0; i < 3; ++i) {
        // 20 ms is longer than a 60 Hz interval, so a source still running would deliver a frame
        // on every turn.
        clock->advance(20ms);
        loop.runPending();
    }
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(frames.isRunning());
}

TEST_F(TimerFrameSourceTest, RestartInsideAFrameKeepsTheRunningCallbackAlive) {
    std::vector<int> calls;
    auto second = [&] { calls.push_back(2); };
    // The restart destroys the source's copy of the first callback while it still runs.
    frames.start([&, second, captured = std::vector<int>(64, 1)] {
        frames.start(second);
        // Reads the closure's own heap memory after the restart, which is valid only if the
        // running callback is kept alive until it returns.
        calls.push_back(captured[63]);
    });
    clock->advance(17ms);
    loop.runPending();
    clock->advance(17ms);
    loop.runPending();
    // The new callback waits for its own first frame, so the first pass calls only the old one.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(TimerFrameSourceTest, DestroyedSourceLeavesNoTimerBehind) {
    {
        TimerFrameSource temporary(loop);
        temporary.start([] { FAIL() << "frame after destruction"; });
    }
    clock->advance(1s);
    EXPECT_EQ(loop.runPending(), 0u);
}

// This source has no loop or clock: step() calls the callback directly and returns whether a frame
// was delivered.
TEST(ManualFrameSource, StepDeliversOneFrameOnlyWhileStarted) {
    ManualFrameSource frames;
    int count = 0;
    EXPECT_FALSE(frames.step());
    frames.start([&] { ++count; });
    EXPECT_TRUE(frames.step());
    EXPECT_TRUE(frames.step());
    frames.stop();
    EXPECT_FALSE(frames.step());
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(frames.setPreferredFramesPerSecond(0));
    EXPECT_TRUE(frames.setPreferredFramesPerSecond(30));
    EXPECT_EQ(frames.preferredFramesPerSecond(), 30);
}

} // namespace
