#include "base/VLScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kPostsPerThread = 500;

using Posting = std::pair<int, int>; // thread, sequence number

// Posts kPostsPerThread functions from each of kThreads threads; each records its posting.
std::vector<std::thread> startPosters(velamo::Scheduler& scheduler, std::vector<Posting>* ran) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&scheduler, ran, t] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                // Runs on the main thread, inside update.
                scheduler.performFunctionInEngineThread([ran, t, i] { ran->emplace_back(t, i); });
            }
        });
    }
    return threads;
}

// Every thread's functions ran in the order that thread posted them, none twice.
void expectPostingOrderPerThread(const std::vector<Posting>& ran, bool allRan) {
    std::vector<int> nextExpected(kThreads, 0);
    for (const Posting& posting : ran) {
        if (allRan) {
            ASSERT_EQ(posting.second, nextExpected[posting.first]);
        } else {
            ASSERT_GE(posting.second, nextExpected[posting.first]);
        }
        nextExpected[posting.first] = posting.second + 1;
    }
    if (allRan) {
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(nextExpected[t], kPostsPerThread);
        }
    }
}

TEST(SchedulerPerformQueue, FunctionsFromManyThreadsRunOnceInPostingOrder) {
    velamo::Scheduler scheduler;
    std::vector<Posting> ran;
    std::vector<std::thread> threads = startPosters(scheduler, &ran);
    // Updates race with the posting threads.
    while (ran.size() < static_cast<size_t>(kThreads * kPostsPerThread)) {
        scheduler.update(0.0f);
        std::this_thread::yield();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    scheduler.update(0.0f);
    EXPECT_EQ(ran.size(), static_cast<size_t>(kThreads * kPostsPerThread));
    expectPostingOrderPerThread(ran, true);
}

TEST(SchedulerPerformQueue, RemovalFromAnotherThreadDropsWholeFunctionsOnly) {
    velamo::Scheduler scheduler;
    std::vector<Posting> ran;
    std::atomic<bool> posting{true};
    std::vector<std::thread> threads = startPosters(scheduler, &ran);
    std::thread remover([&] {
        while (posting.load()) {
            scheduler.removeAllFunctionsToBePerformedInEngineThread();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        scheduler.update(0.0f);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    posting = false;
    remover.join();
    scheduler.update(0.0f);
    expectPostingOrderPerThread(ran, false);
}

} // namespace

// A main loop that sleeps until work is posted never misses a wake-up: every function posted from
// other threads runs without any update, through performPostedFunctions alone (called again while
// it reports that its budget left functions).
TEST(SchedulerPerformQueue, NotifierWakesASleepingLoopForEveryPosting) {
    velamo::Scheduler scheduler;
    std::mutex mutex;
    std::condition_variable wake;
    int notifications = 0;
    scheduler.setPostedFunctionNotifier([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++notifications;
        wake.notify_one();
    });
    std::vector<Posting> ran;
    std::vector<std::thread> threads = startPosters(scheduler, &ran);
    int seen = 0;
    while (ran.size() < static_cast<size_t>(kThreads * kPostsPerThread)) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Without a notification for work posted after the last run, this would wait for ever.
            ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(10), [&] { return notifications != seen; }));
            seen = notifications;
        }
        // What one turn's budget leaves is run on further passes, as the main loop posts them.
        while (scheduler.performPostedFunctions()) {
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    scheduler.setPostedFunctionNotifier(nullptr);
    expectPostingOrderPerThread(ran, true);
    // Only postings to an empty queue notify.
    EXPECT_LE(notifications, kThreads * kPostsPerThread);
}
