#pragma once

// Runs independent per-file work (flushes, checksums) on several threads at once: a device takes
// concurrent flushes in a few journal commits where one after another each waits for its own.

#include <cstddef>
#include <functional>

namespace velamo {
namespace extension {

class ParallelWork {
public:
    // Calls work(0) ... work(count - 1), each once, on up to kMaxThreads threads (the calling one
    // among them), and returns when all have returned. `work` must not throw; each call should
    // write only what belongs to its own index.
    static void forEach(size_t count, const std::function<void(size_t index)>& work);

    static constexpr size_t kMaxThreads = 8;
};

} // namespace extension
} // namespace velamo
