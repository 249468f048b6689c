#include "ParallelWork.h"

#include "shim/foundation/Thread.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace velamo {
namespace extension {

namespace {

// Below this many items per thread a thread's start costs more than it saves.
constexpr size_t kItemsPerThread = 8;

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
        // Joined when they go, however the caller leaves.
        std::vector<shim::Thread> helpers(wanted > 1 ? wanted - 1 : 0);
        for (shim::Thread& helper : helpers) {
            if (!helper.start("parallel work", drain)) {
                break; // fewer threads do the same work
            }
        }
        drain();
    }
}

} // namespace extension
} // namespace velamo
