#pragma once

#include <v8-array-buffer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace se {
namespace internal {

// The engine's array buffer memory. Large backing stores go back into a bounded pool by size class
// when their buffer is collected and serve the next buffer of that class, so a script that makes
// a new large array every frame reuses warm memory instead of having fresh pages faulted in and
// cleared by the system each time. Allocate still hands out zeroed bytes, whatever the block held
// before; only AllocateUninitialized skips the clearing, for callers that write every byte before
// a script can see them. Blocks left unused through a whole full collection go back to the system,
// and so do blocks left unused for a few seconds, since a quiet game may never trigger a full
// collection.
//
// Free may run on V8's background sweeper threads: the pool is guarded by a mutex.
class RecyclingAllocator final : public v8::ArrayBuffer::Allocator {
public:
    // Buffers below this size come from malloc and go straight back to it.
    static constexpr size_t kMinPooledBytes = 64 * 1024;
    // Enough for a few frames' worth of canvas bitmaps; more would only be memory a game no longer uses.
    static constexpr size_t kDefaultCapacity = 64 * 1024 * 1024;
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kDefaultIdleTime = std::chrono::seconds(3);

    explicit RecyclingAllocator(size_t capacity = kDefaultCapacity, Clock::duration idleTime = kDefaultIdleTime);
    ~RecyclingAllocator() override;
    RecyclingAllocator(const RecyclingAllocator&) = delete;
    RecyclingAllocator& operator=(const RecyclingAllocator&) = delete;

    void* Allocate(size_t length) override;
    void* AllocateUninitialized(size_t length) override;
    void Free(void* data, size_t length) override;

    // Called after each full collection (main thread): blocks idle since the one before are released.
    void onFullCollection();
    // Called once per frame (main thread): blocks pooled for the idle time or longer by `now` are
    // released, and the C heap gives their pages back to the system. Returns the bytes released.
    size_t releaseIdle(Clock::time_point now);
    // Bytes the pool holds right now.
    size_t pooledBytes() const;

    // The size class `length` belongs to: blocks of one class are interchangeable.
    static size_t classSize(size_t length);

private:
    // Each class's blocks stay in the order they were pooled (the newest is taken first), so the
    // idle ones are always a prefix.
    struct Block {
        void* data;
        uint64_t epoch;
        Clock::time_point pooledAt;
    };

    void* take(size_t blockSize);
    // False when the pool is full: the caller frees the block.
    bool keep(void* data, size_t blockSize);

    const size_t _capacity;
    const Clock::duration _idleTime;
    mutable std::mutex _mutex;
    std::map<size_t, std::vector<Block>> _pool;
    size_t _pooledBytes = 0;
    uint64_t _epoch = 0;
};

} // namespace internal
} // namespace se
