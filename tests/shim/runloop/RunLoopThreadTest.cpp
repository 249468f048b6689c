#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/SteadyClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shim::Clock;
using shim::ManualClock;
using shim::RunLoop;
using shim::SteadyClock;

class RunLoopThreads : public ::testing::Test {
protected:
    RunLoop loop{std::make_shared<SteadyClock>()};

    // A stuck loop fails the test instead of hanging it.
    void SetUp() override {
        loop.addTimer(60s, [this] {
            ADD_FAILURE() << "the loop was never woken";
            loop.quit();
        });
    }
};

TEST_F(RunLoopThreads, PostsFromManyThreadsAllRunOnTheLoopThreadInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 2000;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<int> lastSeen(kThreads, -1);
    int total = 0;
    bool orderKept = true;
    bool onLoopThread = true;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                loop.post([&, t, i] {
                    onLoopThread = onLoopThread && std::this_thread::get_id() == loopThread;
                    orderKept = orderKept && lastSeen[t] == i - 1;
                    lastSeen[t] = i;
                    if (++total == kThreads * kPostsEach) {
                        loop.quit();
                    }
                });
            }
        });
    }
    loop.run();
    for (std::thread& poster : posters) {
        poster.join();
    }

    EXPECT_EQ(total, kThreads * kPostsEach);
    EXPECT_TRUE(orderKept);
    EXPECT_TRUE(onLoopThread);
}

TEST_F(RunLoopThreads, PostWakesALoopAsleepUntilAFarTimer) {
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        loop.post([&] {
            ran = true;
            loop.quit();
        });
    });
    loop.run();
    poster.join();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopThreads, QuitFromAnotherThreadEndsRun) {
    std::thread quitter([&] {
        std::this_thread::sleep_for(20ms);
        loop.quit();
    });
    loop.run();
    quitter.join();
}

TEST_F(RunLoopThreads, TimersAddedAndCancelledFromOtherThreadsWhileTheLoopRuns) {
    constexpr int kThreads = 4;
    constexpr int kTimersEach = 200;
    std::atomic<int> cancelled{0};
    int fired = 0;
    std::atomic<int> finishedThreads{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kTimersEach; ++i) {
                // A far timer that is always cancelled before it is due, and a due one.
                const RunLoop::TimerId far = loop.addTimer(1h, [] { ADD_FAILURE() << "cancelled timer fired"; });
                loop.addTimer(0ms, [&] { ++fired; });
                if (loop.cancelTimer(far)) {
                    ++cancelled;
                }
            }
            if (++finishedThreads == kThreads) {
                loop.post([&] { loop.addTimer(0ms, [&] { loop.quit(); }); });
            }
        });
    }
    loop.run();
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(cancelled.load(), kThreads * kTimersEach);
    EXPECT_EQ(fired, kThreads * kTimersEach);
}

// A virtual clock with a hand-over grace: timers back to back leave room for other threads' work.
class HandOverGrace : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RunLoop loop{clock};
    std::vector<std::string> log;

    // Runs the loop until a timer one virtual second away ends it; the real time that took.
    std::chrono::steady_clock::duration runToTheTimer() {
        loop.addTimer(1s, [this] {
            log.push_back("timer");
            loop.quit();
        });
        const auto start = std::chrono::steady_clock::now();
        loop.run();
        return std::chrono::steady_clock::now() - start;
    }
};

// Work another thread posts soon after the loop's last posted work runs before the clock jumps:
// at the virtual time it was posted at, ahead of the timer.
TEST_F(HandOverGrace, WorkPostedDuringTheGraceRunsBeforeTheClockJumps) {
    loop.setHandOverGrace(2s);
    std::thread answer;
    Clock::Time answeredAt{-1};
    loop.post([&] {
        log.push_back("asked");
        answer = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            loop.post([&] {
                log.push_back("answered");
                answeredAt = clock->now();
            });
        });
    });
    runToTheTimer();
    answer.join();
    EXPECT_EQ(log, (std::vector<std::string>{"asked", "answered", "timer"}));
    EXPECT_EQ(answeredAt, Clock::Time::zero());
}

// A loop nobody posts to jumps at once, and a steady stream of posts holds a deadline back by
// one grace at most: the timer fires while the stream still flows.
TEST_F(HandOverGrace, IsSkippedWhenIdleAndBoundedPerDeadline) {
    loop.setHandOverGrace(20s);
    EXPECT_LT(runToTheTimer(), 10s);

    log.clear();
    loop.setHandOverGrace(500ms);
    std::atomic<bool> stop{false};
    std::atomic<bool> flowing{true};
    std::atomic<bool> firedWhileFlowing{false};
    std::thread stream([&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!stop && std::chrono::steady_clock::now() < end) {
            loop.post([] {});
            std::this_thread::sleep_for(1ms);
        }
        flowing = false;
    });
    loop.post([] {});
    loop.addTimer(1s, [&] { firedWhileFlowing = flowing.load(); });
    runToTheTimer();
    stop = true;
    stream.join();
    EXPECT_TRUE(firedWhileFlowing);
    EXPECT_EQ(log, (std::vector<std::string>{"timer"}));
}

} // namespace
