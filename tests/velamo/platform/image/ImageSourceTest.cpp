/*
 * Checks that reads and seeks over a ten-byte buffer either succeed in full or leave the position
 * where it was.
 */
#include "platform/ImageSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace {

const unsigned char kBytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(ImageSource, ReadsAllOrNothing) {
    velamo::ImageSource source(kBytes, 10);
    unsigned char out[10] = {};
    EXPECT_TRUE(source.read(out, 4));
    EXPECT_EQ(out[3], 3);
    // Six bytes remain after the first read, so asking for 7 fails and the offset stays at 4. Had
    // it moved, the next read of 6 could not succeed.
    EXPECT_FALSE(source.read(out, 7));
    EXPECT_EQ(source.offset(), 4);
    EXPECT_TRUE(source.read(out, 6));
    EXPECT_EQ(out[5], 9);
    EXPECT_TRUE(source.read(out, 0));
    EXPECT_FALSE(source.read(out, 1));
    EXPECT_FALSE(source.read(out, UINT64_MAX));
}

struct SeekCase {
    int64_t start;
    uint64_t distance;
    int whence;
    int64_t expected;  // -1: refused, the position stays
};

TEST(ImageSource, SeeksWithinZeroToTheSize) {
    // Distances are unsigned, so a backward step is passed wrapped: uint64_t(-4) from position 4
    // lands on 0, and uint64_t(-5) would land on -1 and is refused. The end position 10 itself is
    // valid.
    const SeekCase cases[] = {
        {0, 10, SEEK_SET, 10},         {0, 11, SEEK_SET, -1},          {0, UINT64_MAX, SEEK_SET, -1},
        {4, 3, SEEK_CUR, 7},           {4, uint64_t(-4), SEEK_CUR, 0}, {4, uint64_t(-5), SEEK_CUR, -1},
        {4, 7, SEEK_CUR, -1},          {4, 0, SEEK_END, 10},           {4, uint64_t(-10), SEEK_END, 0},
        {4, uint64_t(-11), SEEK_END, -1}, {4, 1, SEEK_END, -1},
    };
    for (const SeekCase& c : cases) {
        velamo::ImageSource source(kBytes, 10);
        ASSERT_TRUE(source.seek(uint64_t(c.start), SEEK_SET));
        EXPECT_EQ(source.seek(c.distance, c.whence), c.expected >= 0) << c.start << " " << c.whence;
        EXPECT_EQ(source.offset(), c.expected >= 0 ? c.expected : c.start) << c.start << " " << c.whence;
    }
}

} // namespace
