#include "ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace velamo {
namespace extension {

namespace {

// Below this many items per thread a thread's start costs more than it saves.
constexpr size_t kItemsPerThread = 8;

// Joins the helpers however the caller leaves.
struct Helpers {
    ~Helpers() {
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    std::vector<std::thread> threads;
};

} // namespace

void ParallelWork::forEach(size_t count, const std::function<void(size_t index)>& work) {
    std::atomic<size_t> next{0};
    // Caller's thread and helper threads: each takes the next index until none is left.
    const auto drain = [&next, count, &work] {
        for (size_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    const size_t wanted = std::min(kMaxThreads, (count + kItemsPerThread - 1) / kItemsPerThread);
    {
        Helpers helpers;
        for (size_t i = 1; i < wanted; ++i) {
            try {
                helpers.threads.emplace_back(drain);
            } catch (const std::system_error&) {
                break; // fewer threads do the same work
            }
        }
        drain();
    }
}

} // namespace extension
} // namespace velamo
