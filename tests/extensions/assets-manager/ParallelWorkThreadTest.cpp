// The per-file work of an apply spread over threads: every index once, nothing left running after.
#include "ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using velamo::extension::ParallelWork;

struct Case {
    size_t count;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "count " << c.count; }

class ParallelWorkTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelWorkTest, EveryIndexRunsOnceAndAllHaveEndedWhenItReturns) {
    const size_t count = GetParam().count;
    // Sized once and never grown, because atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> calls(count);
    std::atomic<int> running{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ParallelWork::forEach(count, [&](size_t index) {
        // Raised on entry and lowered as the last step, so a call still under way when `forEach`
        // returns would leave it above zero.
        ++running;
        ++calls[index];
        {
            // Calls may overlap, and a `std::set` cannot take concurrent inserts.
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        --running;
    });
    EXPECT_EQ(running.load(), 0);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    }
    EXPECT_LE(threads.size(), ParallelWork::kMaxThreads);
}

// With 0 the body must never run: the loop over the calls is empty and no thread is recorded. With
// 1000 the work far outnumbers the small cases, so indexes have to be shared out.
INSTANTIATE_TEST_SUITE_P(Counts, ParallelWorkTest, ::testing::Values(Case{0}, Case{1}, Case{7}, Case{1000}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "count" + std::to_string(info.param.count);
                         });

} // namespace
