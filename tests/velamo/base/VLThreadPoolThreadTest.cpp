/*
 * Tests the thread pool by holding its workers at known points and then checking which slot ran
 * what. A task blocked on a gate keeps its worker busy, the journal tells the test when and where
 * a task started, and polling the idle count shows when a worker is free again. Waiting for these
 * states before the next push is what makes the outcome predictable. Growing and shrinking are
 * checked through the exact text the pool prints, with a manual clock so that the interval and the
 * reported times are fixed.
 */
#include "base/VLThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo::ThreadPool;

// Generous bound that only turns a hang into a failure; no test relies on how fast anything is.
constexpr auto kHangLimit = std::chrono::seconds(30);

// Checks the condition before looking at the deadline, so one that already holds returns at once.
// The condition runs on the calling thread and must do its own locking.
bool pollUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A latch the test opens; tasks blocked on it keep their worker busy.
class Gate {
public:
    // Stays open for good, and wakes every waiter because several tasks may share one gate.
    void open() {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _cv.notify_all();
    }

    void wait() {
        std::unique_lock<std::mutex> lock(_mutex);
        // The predicate covers both a spurious wake-up and a gate that was opened before the task
        // got here.
        _cv.wait(lock, [this] { return _open; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _open = false;
};

// Records which task ran (or started) on which slot, in order.
class Journal {
public:
    // The list keeps each record in order, repeats included, while the map keeps the latest slot
    // for an id.
    void record(int id, int slot) {
        std::lock_guard<std::mutex> lock(_mutex);
        _ids.push_back(id);
        _slots[id] = slot;
        _cv.notify_all();
    }

    // Returns false when the limit passes, and at once if the id has already been recorded.
    bool waitFor(int id) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, kHangLimit, [&] { return _slots.count(id) != 0; });
    }

    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, kHangLimit, [&] { return _ids.size() >= count; });
    }

    bool has(int id) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _slots.count(id) != 0;
    }

    // Throws for an id that was never recorded, so wait for the task first.
    int slotOf(int id) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _slots.at(id);
    }

    // Returns a copy, so the caller can look through it while workers go on recording.
    std::vector<int> ids() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _ids;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<int> _ids;
    std::map<int, int> _slots;
};

// Time stands still until the test moves it.
class ManualClock {
public:
    ThreadPool::Clock clock() const {
        // The clock function shares the counter instead of pointing at this object, so later
        // changes reach a pool that already holds it.
        auto ms = _ms;
        return [ms] { return ThreadPool::TimePoint(std::chrono::milliseconds(ms->load())); };
    }

    void setMilliseconds(int64_t ms) { *_ms = ms; }

private:
    // Atomic, so the test can move the time while another thread reads it.
    std::shared_ptr<std::atomic<int64_t>> _ms = std::make_shared<std::atomic<int64_t>>(0);
};

class ThreadPoolTest : public ::testing::Test {
protected:
    ~ThreadPoolTest() override {
        // Blocked tasks must finish before the pool joins its workers.
        for (Gate& gate : gates) {
            gate.open();
        }
        // Done here, while the journal and gates that the tasks refer to still exist.
        pool.reset();
    }

    void pushRecorded(int id) {
        pool->pushTask([this, id](int slot) { journal.record(id, slot); });
    }

    // The task records itself as started, then holds its worker until the gate opens.
    void pushBlocker(int id, Gate& gate) {
        pool->pushTask([this, id, &gate](int slot) {
            journal.record(id, slot);
            gate.wait();
        });
    }

    // What the pool printed while the action ran.
    static std::string printedBy(const std::function<void()>& action) {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }

    // A task's record says that it started, not that its worker is free again. Tests wait for the
    // count before a push whose effect depends on idle workers.
    bool waitIdle(int count) {
        return pollUntil([&] { return pool->getIdleThreadNum() == count; });
    }

    Gate gates[4];
    Journal journal;
    ManualClock clock;
    std::unique_ptr<ThreadPool> pool;
};

TEST_F(ThreadPoolTest, FixedPoolRunsTasksInPushOrderOnItsOwnSlots) {
    pool = ThreadPool::newFixedThreadPool(3);
    ASSERT_TRUE(pool);
    // Two workers held busy leave one free worker, which must take the rest strictly in order.
    pushBlocker(100, gates[0]);
    pushBlocker(101, gates[0]);
    // Without this wait the free worker might take a numbered task before both blockers have
    // started, and the order below would no longer be fixed.
    ASSERT_TRUE(journal.waitForCount(2));
    for (int id = 0; id < 10; ++id) {
        pushRecorded(id);
    }
    // Two blockers plus ten tasks.
    ASSERT_TRUE(journal.waitForCount(12));

    const std::vector<int> ids = journal.ids();
    // Skips the first two entries, as the blockers may have started in either order.
    EXPECT_EQ(std::vector<int>(ids.begin() + 2, ids.end()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::set<int> slots = {journal.slotOf(100), journal.slotOf(101), journal.slotOf(0)};
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2}));
    for (int id = 0; id < 10; ++id) {
        EXPECT_EQ(journal.slotOf(id), journal.slotOf(0));
    }
}

TEST_F(ThreadPoolTest, StopRunsEveryQueuedTaskThenDropsLaterOnes) {
    pool = ThreadPool::newFixedThreadPool(1);
    std::atomic<int> ran{0};
    // Holds the one worker, so the 50 tasks pile up in the queue.
    pushBlocker(0, gates[0]);
    for (int i = 0; i < 50; ++i) {
        pool->pushTask([&ran](int) { ++ran; });
    }
    std::atomic<bool> stopping{false};
    // Needs its own thread: stop waits for the queued tasks, which wait for the gate, so opening
    // it after stop on this thread would never happen.
    std::thread opener([&] {
        pollUntil([&] { return stopping.load(); });
        // Gives stop a head start so it is usually entered with the queue still full.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gates[0].open();
    });
    stopping = true;
    pool->stop();
    opener.join();
    // Read right after stop returns, with no further waiting, so stop itself must have waited for
    // the tasks.
    EXPECT_EQ(ran, 50);

    auto token = std::make_shared<int>(0);
    const std::string printed = printedBy([&] {
        pool->pushTask([token, &ran](int) { ++ran; });
        // Stopping a second time must print nothing and do no harm. After that slot 0 has no
        // thread to join and is reported just like -1.
        pool->stop();
        pool->joinThread(0);
        pool->joinThread(-1);
    });
    EXPECT_EQ(printed, "Invalid thread id 0\nInvalid thread id -1\n");
    // One reference here and one in the task that sits in the queue without being run.
    EXPECT_EQ(token.use_count(), 2);
    pool.reset();
    EXPECT_EQ(token.use_count(), 1) << "a task pushed after stop is freed with the pool";
    EXPECT_EQ(ran, 50);

    // A pool that may grow starts nothing once stopped.
    pool = std::make_unique<ThreadPool>(1, 4, clock.clock());
    // Stopped before the push, which on a running pool with no idle worker would have printed a
    // stretch.
    pool->stop();
    EXPECT_EQ(printedBy([&] { pushRecorded(7); }), "");
    pool.reset();
    EXPECT_FALSE(journal.has(7));
}

TEST_F(ThreadPoolTest, DestroyingAPoolWaitsForItsQueuedTasks) {
    pool = ThreadPool::newFixedThreadPool(2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        pool->pushTask([&ran](int) { ++ran; });
    }
    // Unlike tasks pushed after a stop, those queued before the destruction are still run.
    pool.reset();
    EXPECT_EQ(ran, 200);
}

TEST_F(ThreadPoolTest, PoolWithoutThreadsNeverRunsTasksAndFreesThemUnrun) {
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(0);
    // A negative count behaves like zero: the pool is created but has no workers.
    for (int count : {0, -3}) {
        pool = ThreadPool::newFixedThreadPool(count);
        ASSERT_TRUE(pool);
        const std::string printed = printedBy([&] { pool->pushTask([token, &ran](int) { ++ran; }); });
        EXPECT_EQ(printed, "");
        pool.reset();
        // The task was freed with its pool, so its copy of the token is gone before the next round
        // starts.
        EXPECT_EQ(token.use_count(), 1);
    }

    // A pool set to fixed size never stretches, even with free slots and no idle worker.
    pool = std::make_unique<ThreadPool>(0, 4, clock.clock());
    pool->setFixedSize(true);
    const std::string printed = printedBy([&] { pool->pushTask([token, &ran](int) { ++ran; }); });
    EXPECT_EQ(printed, "");
    pool.reset();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(ThreadPoolTest, PushStretchesByTwoOnlyWhenNoWorkerIsIdle) {
    pool = std::make_unique<ThreadPool>(0, 4, clock.clock());
    // The clock stands still, so the reported time is exactly zero and the whole line can be
    // compared.
    EXPECT_EQ(printedBy([&] { pushRecorded(0); }), "stretch pool from 0 to 2, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(0));
    // Both new workers must be idle before the next push, or it could find none and stretch the
    // pool early.
    ASSERT_TRUE(waitIdle(2));

    // Idle workers take the blockers; nothing is resized while one is idle.
    EXPECT_EQ(printedBy([&] { pushBlocker(10, gates[0]); }), "");
    ASSERT_TRUE(journal.waitFor(10));
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(printedBy([&] { pushBlocker(11, gates[1]); }), "");
    ASSERT_TRUE(journal.waitFor(11));
    ASSERT_TRUE(waitIdle(0));

    // Both workers are blocked, so this push adds two more. One takes the blocker and the other
    // becomes idle.
    EXPECT_EQ(printedBy([&] { pushBlocker(12, gates[2]); }), "stretch pool from 2 to 4, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(12));
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(printedBy([&] { pushBlocker(13, gates[3]); }), "");
    ASSERT_TRUE(journal.waitFor(13));
    ASSERT_TRUE(waitIdle(0));

    const std::set<int> slots = {journal.slotOf(10), journal.slotOf(11), journal.slotOf(12), journal.slotOf(13)};
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2, 3}));

    // Every slot is started and busy: the task waits in the queue.
    EXPECT_EQ(printedBy([&] { pushRecorded(1); }), "");
    // Cannot race: the four workers are all held at gates, so none is able to pick the task up.
    EXPECT_FALSE(journal.has(1));
    gates[1].open();
    ASSERT_TRUE(journal.waitFor(1));
    // Opening gate 1 frees the worker of task 11, and that is the one that must take the waiting
    // task.
    EXPECT_EQ(journal.slotOf(1), journal.slotOf(11));
}

TEST_F(ThreadPoolTest, ShrinkRetiresAtMostTwoIdleWorkersLowestFirstAfterMoreThanTheInterval) {
    pool = std::make_unique<ThreadPool>(1, 4, clock.clock());
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(printedBy([&] { pushBlocker(10, gates[0]); }), "");
    ASSERT_TRUE(journal.waitFor(10));
    EXPECT_EQ(journal.slotOf(10), 0);
    ASSERT_TRUE(waitIdle(0));

    // Slot 0 is blocked, so the pool grows by two, to slots 1 and 2.
    EXPECT_EQ(printedBy([&] { pushRecorded(0); }), "stretch pool from 1 to 3, waste 0.000000 seconds\n");
    ASSERT_TRUE(waitIdle(2));
    pushBlocker(11, gates[1]);
    ASSERT_TRUE(journal.waitFor(11));
    ASSERT_TRUE(waitIdle(1));
    pushBlocker(12, gates[2]);
    ASSERT_TRUE(journal.waitFor(12));
    ASSERT_TRUE(waitIdle(0));
    // Only one slot is left to start.
    EXPECT_EQ(printedBy([&] { pushRecorded(1); }), "stretch pool from 3 to 4, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(journal.slotOf(1), 3);

    gates[1].open();
    gates[2].open();
    ASSERT_TRUE(waitIdle(3));  // slots 1 to 3; slot 0 stays busy

    clock.setMilliseconds(5000);
    EXPECT_EQ(printedBy([&] { pushRecorded(2); }), "") << "exactly the interval is not enough";
    ASSERT_TRUE(journal.waitFor(2));
    ASSERT_TRUE(waitIdle(3));

    clock.setMilliseconds(5001);
    // At 5001 ms the push first tries to shrink. Of the idle slots 1 to 3 the two lowest retire,
    // which leaves slot 0 busy and slot 3 idle to take the task.
    EXPECT_EQ(printedBy([&] { pushRecorded(3); }),
              "shrink pool, _idleThreadNum = 3 \nshrink 2 threads, waste: 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(3));
    EXPECT_EQ(journal.slotOf(3), 3) << "slots 1 and 2 retired, slot 0 is busy";
    ASSERT_TRUE(waitIdle(1));

    // Slots 1 and 2 are free again: a stretch finds them.
    pushBlocker(13, gates[3]);
    ASSERT_TRUE(journal.waitFor(13));
    EXPECT_EQ(journal.slotOf(13), 3);
    ASSERT_TRUE(waitIdle(0));
    EXPECT_EQ(printedBy([&] { pushRecorded(4); }), "stretch pool from 2 to 4, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(4));
    // Both restarted workers compete for the task, so either slot is right.
    EXPECT_TRUE(journal.slotOf(4) == 1 || journal.slotOf(4) == 2);
}

TEST_F(ThreadPoolTest, ShrinkIntervalRestartsAtEachAttempt) {
    pool = std::make_unique<ThreadPool>(0, 4, clock.clock());
    // Stretches the empty pool from 0 to 2, which gives the two idle workers needed below.
    pushRecorded(0);
    ASSERT_TRUE(journal.waitFor(0));
    ASSERT_TRUE(waitIdle(2));

    // With a minimum of 0 both idle workers retire; the task being pushed still gets a worker.
    clock.setMilliseconds(6000);
    // The shrink comes first and leaves no worker, so the same push has to start one again for its
    // own task. This stretch adds one worker, not two.
    EXPECT_EQ(printedBy([&] { pushRecorded(1); }),
              "shrink pool, _idleThreadNum = 2 \nshrink 2 threads, waste: 0.000000 seconds\n"
              "stretch pool from 0 to 1, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(journal.slotOf(1), 0);
    ASSERT_TRUE(waitIdle(1));

    // The last attempt was at 6000 ms, so this is exactly 5000 ms later and does not count yet;
    // 11001 does.
    clock.setMilliseconds(11000);
    EXPECT_EQ(printedBy([&] { pushRecorded(2); }), "") << "5 s since the last attempt, not more";
    ASSERT_TRUE(journal.waitFor(2));
    ASSERT_TRUE(waitIdle(1));
    clock.setMilliseconds(11001);
    EXPECT_EQ(printedBy([&] { pushRecorded(3); }),
              "shrink pool, _idleThreadNum = 1 \nshrink 1 threads, waste: 0.000000 seconds\n"
              "stretch pool from 0 to 1, waste 0.000000 seconds\n");
    ASSERT_TRUE(journal.waitFor(3));
}

TEST_F(ThreadPoolTest, MinimumAboveMaximumStartsTheMinimumAndShrinkKeepsIt) {
    // With a minimum of 4 and a maximum of 2 the minimum wins, and four workers start.
    pool = std::make_unique<ThreadPool>(4, 2, clock.clock());
    ASSERT_TRUE(waitIdle(4));
    bool atMinimum = false;
    // Called directly, the shrink is attempted although the clock has not moved. It retires nobody
    // because the pool is already at its minimum, and it reports that by returning true.
    EXPECT_EQ(printedBy([&] { atMinimum = pool->tryShrinkPool(); }),
              "shrink pool, _idleThreadNum = 4 \nshrink 0 threads, waste: 0.000000 seconds\n");
    EXPECT_TRUE(atMinimum);
    EXPECT_EQ(pool->getIdleThreadNum(), 4);

    // All four slots take part: four blockers run at once.
    for (int id = 0; id < 4; ++id) {
        pushBlocker(id, gates[0]);
    }
    // Each blocker holds its worker after recording, so a count of four is reached only if four
    // workers run at the same time.
    ASSERT_TRUE(journal.waitForCount(4));
    EXPECT_EQ((std::set<int>{journal.slotOf(0), journal.slotOf(1), journal.slotOf(2), journal.slotOf(3)}),
              (std::set<int>{0, 1, 2, 3}));
}

} // namespace
