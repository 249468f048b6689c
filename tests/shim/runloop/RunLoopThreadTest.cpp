/*
 * Tests RunLoop with other threads posting, quitting, and adding or cancelling timers while the
 * test's own thread sits in run(). It uses the real clock, so the loop truly sleeps and has to be
 * woken. Posted functions and timer callbacks run on the loop thread, which lets several counters
 * here be plain variables; those the worker threads touch themselves are atomic.
 */
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/SteadyClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shim::RunLoop;
using shim::SteadyClock;

class RunLoopThreads : public ::testing::Test {
protected:
    RunLoop loop{std::make_shared<SteadyClock>()};

    // A stuck loop fails the test instead of hanging it.
    void SetUp() override {
        // This also gives the idle loop a distant deadline to sleep towards, so work from another
        // thread has to cut the sleep short.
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
    // These need no lock: only posted functions change them, on the loop thread, and the test
    // reads them after run(). Starting at -1 makes each thread's first post, i = 0, follow the i -
    // 1 rule.
    std::vector<int> lastSeen(kThreads, -1);
    int total = 0;
    bool orderKept = true;
    bool onLoopThread = true;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                // t and i are copied because both change or are gone by the time the function
                // runs. Order is checked per thread only; posts of different threads may mix
                // freely.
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
    // Joining is required even after all the work has run, since destroying a joinable std::thread
    // ends the program.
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
        // Gives the loop time to fall asleep first. If it has not, the test still passes, but
        // without exercising the wake-up.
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
                // fired is a plain int because this callback runs on the loop thread; cancelled is
                // counted on the workers and so is atomic.
                loop.addTimer(0ms, [&] { ++fired; });
                if (loop.cancelTimer(far)) {
                    ++cancelled;
                }
            }
            if (++finishedThreads == kThreads) {
                // The last worker gets here after every worker has added its timers. The quitting
                // timer is added later still, so by deadline and insertion order it fires after
                // all of them, and none is left uncounted.
                loop.post([&] { loop.addTimer(0ms, [&] { loop.quit(); }); });
            }
        });
    }
    loop.run();
    for (std::thread& worker : workers) {
        worker.join();
    }
    // 4 threads with 200 timers each make 800 cancelled and 800 fired.
    EXPECT_EQ(cancelled.load(), kThreads * kTimersEach);
    EXPECT_EQ(fired, kThreads * kTimersEach);
}

} // namespace
