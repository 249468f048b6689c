/*
 * Checks the arithmetic behind WebGL pixel transfers: the byte size of an image with padded rows,
 * the unpack alignment a row length permits, and the copy that flips or premultiplies pixels. The
 * size cases feed uploadBytesPerPixel into imageByteSize, so a wrong pixel size shows up as a
 * wrong total. The copy tests run transformedUploadCopy on small literal images and compare output
 * bytes.
 */
#include "velamo/scripting/js-bindings/manual/jsb_webgl_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <ostream>

using namespace velamo::webgl;

namespace {

struct SizeCase {
    GLenum format;
    GLenum type;
    GLsizei width;
    GLsizei height;
    uint32_t alignment;
    uint64_t bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case through it instead
// of as raw bytes; std::dec undoes the hex mode before the sizes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << "format 0x" << std::hex << c.format << " type 0x" << c.type << std::dec << " " << c.width << "x" << c.height << " alignment " << c.alignment; }

class ImageByteSize : public ::testing::TestWithParam<SizeCase> {};

// Each row but the last is rounded up to the alignment. RGB 1x3 at alignment 4 has 3-byte rows,
// giving 4 + 4 + 3 = 11; a zero or negative width gives 0.
TEST_P(ImageByteSize, PadsEveryRowButTheLast) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(imageByteSize(c.width, c.height, uploadBytesPerPixel(c.format, c.type), c.alignment), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, ImageByteSize,
    ::testing::Values(SizeCase{GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 4, 64},
                      SizeCase{GL_RGB, GL_UNSIGNED_BYTE, 1, 3, 4, 4 + 4 + 3},
                      SizeCase{GL_RGB, GL_UNSIGNED_BYTE, 5, 2, 1, 30},
                      SizeCase{GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 3, 2, 8, 8 + 6},
                      SizeCase{GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 3, 2, 4, 8 + 6},
                      SizeCase{GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2, 8, 8 + 4},
                      SizeCase{GL_RGBA, GL_UNSIGNED_BYTE, 0, 5, 4, 0},
                      SizeCase{GL_RGBA, GL_UNSIGNED_BYTE, -2, 5, 4, 0}));

// The result is the largest of 8, 4, 2 and 1 that divides width times pixel size: 3 * 4 = 12 gives
// 4, 5 * 3 = 15 gives 1, 6 * 3 = 18 gives 2.
TEST(UnpackAlignmentForRow, DividesTheRealRowOfPackedTypes) {
    EXPECT_EQ(unpackAlignmentForRow(3, 4), 4);
    EXPECT_EQ(unpackAlignmentForRow(2, 4), 8);
    EXPECT_EQ(unpackAlignmentForRow(5, 3), 1);
    EXPECT_EQ(unpackAlignmentForRow(6, 3), 2);
    // RGBA 4444 width 3: a 6-byte row allows only 2, where counting 4 bytes a pixel gave 4.
    EXPECT_EQ(unpackAlignmentForRow(3, uploadBytesPerPixel(GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4)), 2);
}

TEST(ReadBytesPerPixel, UnknownPairsCannotBeSized) {
    EXPECT_EQ(readBytesPerPixel(GL_RGBA, GL_UNSIGNED_BYTE), 4u);
    EXPECT_EQ(readBytesPerPixel(GL_RGBA, GL_FLOAT), 16u);
    EXPECT_EQ(readBytesPerPixel(GL_RGB, GL_UNSIGNED_SHORT_5_6_5), 2u);
    EXPECT_EQ(readBytesPerPixel(GL_RGBA, 0x1234), 0u);
    EXPECT_EQ(readBytesPerPixel(GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE), 0u);
}

TEST(TransformedUploadCopy, FlipsPackedRowsByTheirRealSizeAndLeavesTheSourceAlone) {
    // RGBA 4444, 2 × 3: rows of 4 bytes (the old code swapped 8-byte rows, past the buffer).
    const std::vector<uint8_t> source = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    std::vector<uint8_t> out;
    // The first flag flips the rows, the second premultiplies by alpha.
    transformedUploadCopy(source.data(), GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 3, 2, {true, false}, &out);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 5, 6, 6, 3, 3, 4, 4, 1, 1, 2, 2}));
    EXPECT_EQ(source[0], 1);
}

TEST(TransformedUploadCopy, FlipKeepsRowPaddingOutOfThePixels) {
    // RGB 1 × 2 with alignment 4: rows at 0 and 4, the last row unpadded.
    const std::vector<uint8_t> source = {1, 2, 3, 99, 4, 5, 6};
    std::vector<uint8_t> out;
    transformedUploadCopy(source.data(), GL_RGB, GL_UNSIGNED_BYTE, 1, 2, 4, {true, false}, &out);
    // The copy keeps the stride of 4 and the unpadded last row, 4 + 3 bytes. Byte 3 is padding, so
    // its value is not checked.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 3)), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ((std::vector<uint8_t>(out.begin() + 4, out.end())), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(TransformedUploadCopy, PremultipliesEachFormatOnce) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> rgba = {255, 128, 0, 128, 10, 20, 30, 255};
    transformedUploadCopy(rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE, 2, 1, 4, {false, true}, &out);
    // 128 * 128 / 255 is about 64.25 and 65 is expected, so 8-bit channels are not truncated as
    // the 4444 ones below are.
    EXPECT_EQ(out, (std::vector<uint8_t>{128, 65, 0, 128, 10, 20, 30, 255}));

    // 4444: r=f g=8 b=0 a=8 → 8-bit 255,136,0 × 136/255, truncated, top nibbles 8,4,0.
    const uint16_t pixel4444 = 0xF808;
    std::vector<uint8_t> bytes(2);
    std::memcpy(bytes.data(), &pixel4444, 2);
    transformedUploadCopy(bytes.data(), GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 1, 1, 2, {false, true}, &out);
    uint16_t result;
    std::memcpy(&result, out.data(), 2);
    EXPECT_EQ(result, 0x8408);

    // Alpha is the lowest bit: clear, it turns the white pixel into 0; set, it leaves the pixel
    // unchanged.
    const uint16_t pixels5551[2] = {0xFFFE, 0xFFFF};
    transformedUploadCopy(reinterpret_cast<const uint8_t*>(pixels5551), GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 1,
                          4, {false, true}, &out);
    uint16_t results[2];
    std::memcpy(results, out.data(), 4);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0xFFFF);
}

} // namespace
