/*
 * Exercises the ownership rules of a buffer that holds one heap block and its size: copying
 * duplicates the bytes, moving and fastSet hand over the block itself, takeBuffer gives it to the
 * caller, and clear frees it. Small helpers build buffers from text and read them back, and no
 * state is shared between tests. Addresses are compared as well as contents, because only the
 * address tells a hand-over from a copy. Blocks cross between buffer and caller in both
 * directions, so they come from malloc or realloc and end in free.
 */
#include "base/VLData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

using velamo::Data;

// Leaks, double frees and reads of freed blocks in these tests are caught by the ASan build.

unsigned char* mallocBytes(const std::string& text) {
    // The caller owns this block until fastSet hands it over. No terminator is written, so "abc"
    // takes exactly 3 bytes and the size must travel separately.
    auto* block = static_cast<unsigned char*>(std::malloc(text.size()));
    std::memcpy(block, text.data(), text.size());
    return block;
}

// Goes through copy, so the result owns its own block and the text may be a temporary.
Data dataOf(const std::string& text) {
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int64_t>(text.size()));
    return d;
}

std::string textOf(const Data& d) {
    // The pointer decides, not the size: fastSet can leave a null block with a size of 8, and a
    // string must not be built from that.
    if (d.getBytes() == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
}

// Three separate checks, because they can disagree: a block with size 0 counts as null while
// getBytes still returns it.
void expectEmpty(const Data& d) {
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(d.getSize(), 0);
}

TEST(Data, NewAndSharedNullAreEmpty) {
    expectEmpty(Data());
    expectEmpty(Data::Null);
}

TEST(DataCopy, SizeBelowOneLeavesTheBufferEmptyWithoutReadingTheSource) {
    // The sizes have to be tested as signed values: cast to an unsigned 64-bit size, -1 would
    // become a request for 2^64 - 1 bytes. Starting from "old" shows that such a size also drops
    // the former content.
    for (int64_t size : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
        Data d = dataOf("old");
        d.copy(nullptr, size);  // a read of the null source would crash or trip the sanitizers
        expectEmpty(d);
    }
}

TEST(DataCopy, ReplacesTheContentWithASeparateCopy) {
    std::string source = "hello";
    Data d = dataOf("previous content");
    d.copy(reinterpret_cast<const unsigned char*>(source.data()), 5);
    // If the bytes were shared, this write would turn the buffer into "jello".
    source[0] = 'j';
    EXPECT_EQ(textOf(d), "hello");
    EXPECT_NE(d.getBytes(), reinterpret_cast<const unsigned char*>(source.data()));
}

TEST(DataCopy, SourceInsideTheOwnBlockIsReadBeforeTheBlockIsFreed) {
    Data d = dataOf("abcdef");
    // Three bytes from offset 1 of "abcdef" give "bcd", provided they are copied out before the
    // old block goes. The second call passes the whole block back to its owner, which must change
    // nothing.
    d.copy(d.getBytes() + 1, 3);
    EXPECT_EQ(textOf(d), "bcd");
    d.copy(d.getBytes(), d.getSize());
    EXPECT_EQ(textOf(d), "bcd");
}

TEST(DataCopy, CopyConstructionAndAssignmentDuplicateTheBytes) {
    const Data empty;
    expectEmpty(Data(empty));

    const Data full = dataOf("bytes");
    Data constructed(full);
    EXPECT_EQ(textOf(constructed), "bytes");
    EXPECT_NE(constructed.getBytes(), full.getBytes());

    Data assigned = dataOf("other");
    assigned = full;
    EXPECT_EQ(textOf(assigned), "bytes");
    EXPECT_NE(assigned.getBytes(), full.getBytes());

    // Self-assignment through an alias, which keeps compilers from warning about it; freeing
    // before copying would lose the bytes here.
    const Data& same = assigned;
    assigned = same;
    EXPECT_EQ(textOf(assigned), "bytes");
}

TEST(DataMove, TargetTakesTheVeryBlockAndFreesItsOwn) {
    Data source = dataOf("moved");
    const unsigned char* block = source.getBytes();
    Data target = dataOf("freed by the move");
    target = std::move(source);
    EXPECT_EQ(target.getBytes(), block);
    EXPECT_EQ(textOf(target), "moved");
    // Reading a moved-from object is intended: the source has to be empty, or both objects would
    // free the same block.
    expectEmpty(source);

    Data other = dataOf("x");
    other.move(target);
    EXPECT_EQ(other.getBytes(), block);
    expectEmpty(target);

    Data constructed(std::move(other));
    EXPECT_EQ(constructed.getBytes(), block);
    expectEmpty(other);
}

TEST(DataMove, MovingFromItselfKeepsTheBytes) {
    Data d = dataOf("kept");
    Data& same = d;
    d = std::move(same);
    EXPECT_EQ(textOf(d), "kept");
    // Source and target are one object, so emptying the source after taking its block would lose
    // the content.
    d.move(d);
    EXPECT_EQ(textOf(d), "kept");
}

TEST(DataFastSet, FreesTheOldBlockAndAdoptsTheNewOneAsIs) {
    Data d = dataOf("old");
    unsigned char* block = mallocBytes("new!");
    d.fastSet(block, 4);
    EXPECT_EQ(d.getBytes(), block);
    EXPECT_EQ(textOf(d), "new!");
}

TEST(DataFastSet, GivingBackTheHeldBlockDoesNotFreeIt) {
    Data d = dataOf("abcd");
    // Only the size changes, from 4 to 2. The allocation keeps its 4 bytes, and the last two are
    // no longer counted.
    d.fastSet(d.getBytes(), 2);
    EXPECT_EQ(textOf(d), "ab");
}

TEST(DataFastSet, EitherFieldZeroCountsAsEmptyYetTheBlockIsStillFreed) {
    struct Case {
        bool withBlock;
        int64_t size;
        bool isNull;
    };
    // The first case is the one that could leak: isNull reports empty while 3 allocated bytes are
    // still held, so clear has to go by the pointer and not by isNull.
    for (const Case& c : {Case{true, 0, true}, Case{false, 8, true}, Case{true, 3, false}}) {
        Data d;
        unsigned char* block = c.withBlock ? mallocBytes("abc") : nullptr;
        d.fastSet(block, c.size);
        EXPECT_EQ(d.isNull(), c.isNull) << c.withBlock << " " << c.size;
        EXPECT_EQ(d.getBytes(), block);
        d.clear();  // a leaked block is reported by the leak checker
        expectEmpty(d);
    }
}

TEST(DataTakeBuffer, CallerOwnsTheBlockAndTheBufferIsEmpty) {
    Data d = dataOf("taken");
    const unsigned char* held = d.getBytes();
    // No buffer here has size -1, so reading 5 afterwards proves that takeBuffer wrote the size.
    int64_t size = -1;
    unsigned char* block = d.takeBuffer(&size);
    EXPECT_EQ(block, held);
    EXPECT_EQ(size, 5);
    expectEmpty(d);
    d.clear();
    EXPECT_EQ(std::memcmp(block, "taken", 5), 0);  // still alive after clear
    std::free(block);
}

TEST(DataTakeBuffer, SizePointerIsOptional) {
    Data d = dataOf("x");
    unsigned char* block = d.takeBuffer();
    expectEmpty(d);
    std::free(block);
    expectEmpty(Data());
    EXPECT_EQ(Data().takeBuffer(), nullptr);
}

TEST(DataTakeBuffer, ReallocRoundTripKeepsTheCommonBytes) {
    struct Case {
        int64_t newSize;
        std::string kept;
    };
    for (const Case& c : {Case{3, "abc"}, Case{12, "abcdef"}, Case{6, "abcdef"}}) {
        Data d = dataOf("abcdef");
        int64_t size = 0;
        unsigned char* block = d.takeBuffer(&size);
        // The buffer has given the block up, so realloc may move it without leaving a stale
        // pointer behind. Growing from 6 to 12 leaves the last 6 bytes unset, which is why only
        // the kept ones are compared.
        auto* grown = static_cast<unsigned char*>(std::realloc(block, static_cast<size_t>(c.newSize)));
        ASSERT_NE(grown, nullptr);
        d.fastSet(grown, c.newSize);
        EXPECT_EQ(d.getSize(), c.newSize);
        EXPECT_EQ(std::memcmp(d.getBytes(), c.kept.data(), c.kept.size()), 0) << c.newSize;
    }
}

TEST(DataClear, FreesAndEmptiesAndIsRepeatable) {
    Data d = dataOf("abc");
    d.clear();
    expectEmpty(d);
    d.clear();
    expectEmpty(d);
}

} // namespace
