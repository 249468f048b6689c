/*
 * Checks the order, threads and delivery of AsyncTaskPool's tasks and callbacks. Tasks run on pool
 * threads, while callbacks wait until the test thread calls the scheduler's update, so a test
 * decides when they may run. The fixture attaches a new scheduler for each test, but the pool is
 * one shared instance. Tasks and callbacks capture the test's locals by reference, so each test
 * waits for its callbacks before it returns.
 */
#include "VLAsyncTaskPool.h"

#include "base/VLScheduler.h"
#include "base/EngineScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using velamo::AsyncTaskPool;

namespace {

class AsyncTaskPoolTest : public ::testing::Test {
protected:
    void SetUp() override { velamo::EngineScheduler::attach(scheduler); }
    void TearDown() override { velamo::EngineScheduler::detach(); }

    // Updates the scheduler on the calling thread until done() holds, or returns false after about
    // 20 s. The condition is tested first, so one that already holds causes no update.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            scheduler->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::shared_ptr<velamo::Scheduler> scheduler = std::make_shared<velamo::Scheduler>();
};

TEST_F(AsyncTaskPoolTest, TasksOfOneTypeRunInOrderAndCallbacksRunOnTheMainThreadAfterThem) {
    const std::thread::id mainThread = std::this_thread::get_id();
    // Needs no lock: tasks of one type run one after another, and the test reads it only after the
    // last callback.
    std::vector<int> ran;
    // What a callback may read while later tasks still run on the pool's thread.
    std::atomic<int> ranCount{0};
    std::vector<int> called;
    std::atomic<bool> firstRunning{false};
    std::atomic<bool> release{false};
    auto* pool = AsyncTaskPool::getInstance();
    ASSERT_EQ(pool, AsyncTaskPool::getInstance());
    for (int i = 0; i < 3; ++i) {
        pool->enqueue(
            AsyncTaskPool::TaskType::TASK_TYPE_2,
            [&, i](void* param) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                EXPECT_EQ(param, &called);
                // Callback i needs at least i + 1 finished tasks. Callback 0 may see 1, 2 or 3, as
                // later tasks need not wait for it.
                EXPECT_GT(ranCount.load(), i);
                called.push_back(i);
            },
            &called,
            [&, i]() {
                EXPECT_NE(std::this_thread::get_id(), mainThread);
                if (i == 0) {
                    firstRunning = true;
                    // Holds back the later tasks of this type, so the check for no callbacks is
                    // made at a known point.
                    while (!release) {
                        std::this_thread::yield();
                    }
                }
                ran.push_back(i);
                ++ranCount;
            });
    }
    ASSERT_TRUE(pumpUntil([&]() { return firstRunning.load(); }));
    // While the first task runs, the others wait and no callback has run.
    scheduler->update(0);
    EXPECT_TRUE(called.empty());
    release = true;
    ASSERT_TRUE(pumpUntil([&]() { return called.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(called, (std::vector<int>{0, 1, 2}));
}

TEST_F(AsyncTaskPoolTest, TypesRunAtTheSameTime) {
    std::atomic<bool> otherRan{false};
    std::atomic<int> done{0};
    auto* pool = AsyncTaskPool::getInstance();
    // The type-0 task only ends once the type-1 task has run.
    pool->enqueue(AsyncTaskPool::TaskType::TASK_TYPE_0, [&](void*) { ++done; }, nullptr, [&]() {
        // If both types shared a thread, this loop would keep the type-1 task from starting, and
        // pumpUntil below would time out.
        while (!otherRan) {
            std::this_thread::yield();
        }
    });
    pool->enqueue(AsyncTaskPool::TaskType::TASK_TYPE_1, [&](void*) { ++done; }, nullptr, [&]() { otherRan = true; });
    EXPECT_TRUE(pumpUntil([&]() { return done == 2; }));
}

TEST_F(AsyncTaskPoolTest, ACallbackOutlivesAScriptEngineRestartAndIsDeliveredOnce) {
    std::atomic<bool> ran{false};
    int calls = 0;
    AsyncTaskPool::getInstance()->enqueue(AsyncTaskPool::TaskType::TASK_TYPE_2, [&](void*) { ++calls; }, nullptr,
                                          [&]() { ran = true; });
    // Waits without updating the scheduler, so the callback cannot be delivered before the removal
    // below.
    while (!ran) {
        std::this_thread::yield();
    }
    // The flag is set inside the task, before the pool can pass on its callback; the pause gives
    // it time to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What a script engine restart does to posted functions.
    scheduler->removeAllFunctionsToBePerformedInEngineThread();
    ASSERT_TRUE(pumpUntil([&]() { return calls > 0; }));
    // Nothing delivers it a second time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // The result is ignored because the condition is only a clock: this keeps updating for 600 ms
    // so that a second delivery would be counted.
    pumpUntil([&]() { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(calls, 1);
}

} // namespace
