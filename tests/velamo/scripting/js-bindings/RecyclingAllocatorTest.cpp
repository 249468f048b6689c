/*
 * Exercises the pooling allocator directly, with no script engine running: buffers are allocated,
 * filled, freed and allocated again, and the returned pointers and pooledBytes() show what the
 * pool kept. Tests that need a pool build their own, so no block carries over from one to the
 * next. Free is handed the length the buffer was allocated with, as the size class is worked out
 * from a length. Idle time is tested by passing chosen time points to releaseIdle instead of
 * waiting for them.
 */
#include "velamo/scripting/js-bindings/jswrapper/v8/RecyclingAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using se::internal::RecyclingAllocator;

bool allZero(const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// A block is filled and freed by one buffer, then taken by the next buffer of its class.
struct Reuse {
    const char* name;
    size_t first;
    bool firstUninitialized;
    size_t second;
};

void PrintTo(const Reuse& reuse, std::ostream* os) { *os << reuse.name; }

class RecyclingAllocatorReuse : public ::testing::TestWithParam<Reuse> {};

// The pointer comparison matters as much as the zero check: a block fresh from the system could be
// zero anyway and would prove nothing about clearing. In the case that goes from 100000 to 110000
// bytes, the last 10000 bytes lie beyond what the first buffer asked for, and they must read as
// zero too.
TEST_P(RecyclingAllocatorReuse, NextBufferOfTheClassGetsTheBlockCleared) {
    const Reuse& reuse = GetParam();
    RecyclingAllocator allocator;
    void* first = reuse.firstUninitialized ? allocator.AllocateUninitialized(reuse.first)
                                           : allocator.Allocate(reuse.first);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xAB, reuse.first);
    allocator.Free(first, reuse.first);

    void* second = allocator.Allocate(reuse.second);
    EXPECT_EQ(second, first) << "the freed block serves the next buffer of its class";
    EXPECT_TRUE(allZero(second, reuse.second)) << "an earlier buffer's bytes show in a new one";
    allocator.Free(second, reuse.second);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RecyclingAllocatorReuse,
    ::testing::Values(Reuse{"SameLength", 1 << 20, false, 1 << 20},
                      Reuse{"ShorterInTheSameClass", 110000, false, 100000},
                      Reuse{"LongerInTheSameClass", 100000, false, 110000},
                      Reuse{"AfterAnUninitializedBuffer", 256 * 1024, true, 256 * 1024}),
    [](const ::testing::TestParamInfo<Reuse>& info) { return std::string(info.param.name); });

TEST(RecyclingAllocator, SizeClassesHoldTheirLengthWithAtMostAQuarterMore) {
    // Each step grows the length by about a seventh, so the loop covers everything from the
    // smallest pooled length to 256 MiB in few rounds, and the added 3 moves it off round numbers.
    for (size_t length = RecyclingAllocator::kMinPooledBytes; length < (size_t{1} << 28); length += length / 7 + 3) {
        const size_t block = RecyclingAllocator::classSize(length);
        EXPECT_GE(block, length);
        // A length of 100000, for example, may get a block of at most 125000 bytes.
        EXPECT_LE(block - length, length / 4) << length;
        EXPECT_EQ(RecyclingAllocator::classSize(block), block) << "a class's own size is in another class";
    }
    // No larger size could hold this length without overflowing size_t, so it must come back
    // unchanged. A wrapped result would be a tiny block for a huge request.
    EXPECT_EQ(RecyclingAllocator::classSize(SIZE_MAX - 1), SIZE_MAX - 1) << "rounding up wrapped around";
}

TEST(RecyclingAllocator, BlocksIdleThroughAWholeFullCollectionGoBack) {
    RecyclingAllocator allocator;
    const size_t length = 1 << 20;
    allocator.Free(allocator.Allocate(length), length);
    allocator.onFullCollection();
    EXPECT_EQ(allocator.pooledBytes(), length) << "freed by the collection that just ran: still warm";

    // Taking the block and freeing it again starts its idle period anew, so the next collection
    // spares it and only the one after that releases it.
    void* reused = allocator.Allocate(length);
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    allocator.Free(reused, length);
    allocator.onFullCollection();
    EXPECT_EQ(allocator.pooledBytes(), length) << "taken since the last collection: kept";
    allocator.onFullCollection();
    EXPECT_EQ(allocator.pooledBytes(), 0u) << "idle through a whole collection: released";
}

TEST(RecyclingAllocator, PoolHoldsNoMoreThanItsCapacityAndSmallBuffersNever) {
    const size_t length = 1 << 20;
    // Room for one and a half blocks: the first freed MiB fits, the second would make two and is
    // not pooled. The small buffer would fit in the half MiB left, so it is its length that keeps
    // it out of the count.
    RecyclingAllocator allocator(length + length / 2);
    void* first = allocator.Allocate(length);
    void* second = allocator.Allocate(length);
    void* small = allocator.Allocate(RecyclingAllocator::kMinPooledBytes - 1);
    allocator.Free(first, length);
    allocator.Free(second, length);
    allocator.Free(small, RecyclingAllocator::kMinPooledBytes - 1);
    EXPECT_EQ(allocator.pooledBytes(), length);
}

TEST(RecyclingAllocator, DefaultPoolStaysWithinItsBoundWhateverIsFreed) {
    RecyclingAllocator allocator;
    const size_t length = 1 << 20;
    std::vector<void*> blocks;
    // All 200 blocks are taken before one is freed. Freeing inside this loop would hand the same
    // pooled block out again and never fill the pool.
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(allocator.Allocate(length));
    }
    for (void* block : blocks) {
        allocator.Free(block, length);
    }
    EXPECT_EQ(allocator.pooledBytes(), size_t{64} << 20);
}

TEST(RecyclingAllocator, BlocksIdleForTheIdleTimeGoBackWithoutACollection) {
    using Clock = RecyclingAllocator::Clock;
    // An hour cannot pass during the test, so only the time points given to releaseIdle decide
    // what counts as idle.
    const Clock::duration idle = std::chrono::hours(1);
    RecyclingAllocator allocator(RecyclingAllocator::kDefaultCapacity, idle);
    const size_t length = 1 << 20;
    void* older = allocator.Allocate(length);
    void* newer = allocator.Allocate(length);
    void* otherClass = allocator.Allocate(3 * length);
    allocator.Free(older, length);
    allocator.Free(otherClass, 3 * length);
    // Falls between the two groups of frees: the older block and the 3 MiB one were pooled by now,
    // the newer one at least 5 ms later. At this point plus the idle time, the first two are due
    // (1 + 3 = 4 MiB) and the newer one is not.
    const Clock::time_point afterOlder = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    allocator.Free(newer, length);

    EXPECT_EQ(allocator.releaseIdle(Clock::now()), 0u) << "released before its idle time";
    EXPECT_EQ(allocator.releaseIdle(afterOlder + idle), 4 * length) << "the idle blocks of every class go";
    EXPECT_EQ(allocator.pooledBytes(), length) << "the block pooled later is not idle yet";
    EXPECT_EQ(allocator.Allocate(length), newer) << "what was kept still serves its class";
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    EXPECT_EQ(allocator.releaseIdle(afterOlder + 2 * idle), 0u);
    allocator.Free(newer, length);
}

} // namespace
