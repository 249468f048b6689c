/*
 * Tests TIFF decoding against the results of libtiff's own tools. Sound fixtures must match stored
 * RGBA pixels, a list of rule-breaking files must succeed or fail as recorded, and a file built in
 * memory shows what happens when one strip cannot be read. The first and the limit tests go
 * through decode, the others call initWithTiffData directly.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include "base/ZipUtils.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using PixelFormat = velamo::Image::PixelFormat;

class TiffFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(TiffFixture, DecodesToTheRgbaOfTiff2rgba) {
    const std::string name = "image/tiff/" + GetParam();
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes(name + ".tif"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getWidth(), 19);
    EXPECT_EQ(image->getHeight(), 13);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    // Compared inside EXPECT_TRUE, so a mismatch reports only that the two 988-byte buffers (19 *
    // 13 * 4) differ.
    EXPECT_TRUE(velamo_test::pixelsOf(*image) == velamo_test::fixtureBytes(name + ".rgba"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TiffFixture, ::testing::Values("lzw", "zip", "rgb16", "tiled", "tiled_none", "tiled_none16",
                                                                 "alpha", "grey"));

// Files that break the format's rules: no crash or stray read, and failure exactly where libtiff fails.
TEST(Tiff, RuleBreakingFilesDecodeWhereLibtiffDoesAndFailElsewhere) {
    std::ifstream expected(velamo_test::fixture("image/checkit-tiff/expected.txt"));
    std::string name;
    std::string outcome;
    int files = 0;
    // Each entry is a file name and an outcome parted by whitespace; the loop stops at the first
    // incomplete pair.
    while (expected >> name >> outcome) {
        ++files;
        Bytes bytes = velamo_test::fixtureBytes("image/checkit-tiff/" + name);
        // A listed file may be stored gzipped and is unpacked first, so the decoder gets the plain
        // TIFF bytes.
        if (velamo::ZipUtils::isGZipBuffer(bytes.data(), int64_t(bytes.size()))) {
            unsigned char* plain = nullptr;
            const int64_t length = velamo::ZipUtils::inflateMemory(bytes.data(), int64_t(bytes.size()), &plain);
            ASSERT_NE(plain, nullptr) << name;
            bytes.assign(plain, plain + length);
            // inflateMemory leaves its buffer to the caller; the bytes have been copied by now.
            std::free(plain);
        }
        // Declared inside the loop so that one file's capture ends before the next one starts.
        CapturedOutput output;
        velamo_test::ImagePtr image = velamo_test::newImage();
        const bool ok = image->initWithTiffData(bytes.data(), int64_t(bytes.size()));
        EXPECT_EQ(ok, outcome == "ok") << name;
        if (ok) {
            EXPECT_EQ(image->getDataLen(), int64_t(image->getWidth()) * image->getHeight() * 4) << name;
        }
    }
    // Without this count, a missing or shortened list would pass after checking few files or none.
    EXPECT_EQ(files, 35);
}

TEST(Tiff, ImageBeyondTheLimitsFailsBeforeAllocating) {
    // One less than the fixture's width of 19; its height of 13 would fit.
    velamo_test::DecodeLimits limits(18, velamo::Image::kDefaultMaxBytes);
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/tiff/lzw.tif"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
}

// 4x4 RGB, one row per strip; the second strip's offset points past the end of the file.
Bytes tiffWithUnreadableSecondStrip() {
    // Lays the file out as an 8-byte header, a directory of 2 + 9 * 12 + 4 bytes, the strip
    // offsets, the strip byte counts and the pixels. That puts the offsets at 122, the counts at
    // 138 and the pixels at 154, in a file of 202 bytes.
    const int entries = 9;
    const uint32_t offsets = 8 + 2 + entries * 12 + 4;
    const uint32_t counts = offsets + 16;
    const uint32_t pixels = counts + 16;
    Bytes bytes(pixels + 4 * 12, 0);
    bytes[0] = 'I';
    bytes[1] = 'I';
    velamo_test::putLE16(bytes, 2, 42);
    velamo_test::putLE32(bytes, 4, 8);
    velamo_test::putLE16(bytes, 8, entries);
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    // Entries go in ascending tag order, as TIFF requires. Type 3 is a 16-bit value and type 4 a
    // 32-bit one. Tags 273 and 279 have four values each, too many for the 4-byte field, so they
    // hold the position of their array instead.
    const Entry table[entries] = {{256, 3, 1, 4},       {257, 3, 1, 4},      {258, 3, 1, 8}, {259, 3, 1, 1},
                                  {262, 3, 1, 2},       {273, 4, 4, offsets}, {277, 3, 1, 3}, {278, 3, 1, 1},
                                  {279, 4, 4, counts}};
    for (int i = 0; i < entries; ++i) {
        const size_t at = 10 + size_t(i) * 12;
        velamo_test::putLE16(bytes, at, table[i].tag);
        velamo_test::putLE16(bytes, at + 2, table[i].type);
        velamo_test::putLE32(bytes, at + 4, table[i].count);
        // Works for 16-bit values too: in little-endian order they fill the first two bytes of the
        // field and leave zeros after them.
        velamo_test::putLE32(bytes, at + 8, table[i].value);
    }
    for (uint32_t row = 0; row < 4; ++row) {
        // Strips 0, 2 and 3 start at 154, 178 and 190; strip 1 claims 100000, far beyond the 202
        // bytes.
        velamo_test::putLE32(bytes, offsets + row * 4, row == 1 ? 100000 : pixels + row * 12);
        velamo_test::putLE32(bytes, counts + row * 4, 12);
    }
    for (size_t i = pixels; i < bytes.size(); ++i) {
        // Each of the 48 pixel bytes gets its own value, so a repeated or misplaced row shows up
        // in the comparison.
        bytes[i] = uint8_t(i);
    }
    return bytes;
}

// libtiff goes on past the bad strip and repeats the row before it, as tiff2rgba shows.
TEST(Tiff, UnreadableStripDecodesAsTiff2rgbaDoes) {
    const Bytes file = tiffWithUnreadableSecondStrip();
    CapturedOutput output;
    velamo_test::ImagePtr image = velamo_test::newImage();
    ASSERT_TRUE(image->initWithTiffData(file.data(), int64_t(file.size())));
    Bytes expected;
    // Row 0 stands in for the unreadable row 1. The pixels are the last 48 bytes of the file, and
    // each RGB triple gains an alpha of 255.
    for (size_t row : {0, 0, 2, 3}) {
        for (size_t x = 0; x < 4; ++x) {
            const size_t at = file.size() - 48 + row * 12 + x * 3;
            expected.insert(expected.end(), {file[at], file[at + 1], file[at + 2], 255});
        }
    }
    EXPECT_EQ(velamo_test::pixelsOf(*image), expected);
}

} // namespace
