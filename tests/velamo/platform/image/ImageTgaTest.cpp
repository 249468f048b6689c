/*
 * Tests TGA decoding through Image and, in the last test, through tgaLoadBuffer directly. Fixture
 * files are compared with reference pixels, while small files made from tgaHeader plus a body pin
 * down channel order, row order, run-length packets and the inputs that are refused. The log is
 * captured as well, because part of the expected result is an exact message. In these tests the
 * capture starts before the decode and ends when log() is read or the object goes out of scope.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include "platform/ImageTGA.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using PixelFormat = velamo::Image::PixelFormat;

const std::string kUnsupported = "Image: unsupported image format!\n";
// Nothing follows "FILE: " because these images are decoded from memory and have no path.
const std::string kSuffixWarning =
    "Image WARNING: the image file suffix is not tga, but parsed as a tga image file. FILE: \n";

// Fills the 18-byte TGA header: image type at 2, width and height as little-endian words at 12 and
// 14, bits per pixel at 16, descriptor at 17. The rest stays zero, so there is no image id and no
// colour map. Descriptor bit 0x20 means that the first row in the file is the top one.
Bytes tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor = 0) {
    Bytes bytes(18, 0);
    bytes[2] = type;
    velamo_test::putLE16(bytes, 12, width);
    velamo_test::putLE16(bytes, 14, height);
    bytes[16] = depth;
    bytes[17] = descriptor;
    return bytes;
}

// The left side is taken by value, so the header can be extended in place without touching the
// caller's copy.
Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Only declares an id of that many bytes; the caller decides whether they follow the header.
Bytes withImageId(Bytes header, uint8_t length) {
    header[0] = length;
    return header;
}

// The loop tests the unsigned index before lowering it, so it ends after row 0 without wrapping.
// With 12 bytes and rowBytes 6 it copies bytes 6 to 11, then 0 to 5. rowBytes must not be zero,
// and a partial last row would be dropped.
Bytes reverseRows(const Bytes& pixels, size_t rowBytes) {
    Bytes out;
    for (size_t row = pixels.size() / rowBytes; row-- > 0;) {
        out.insert(out.end(), pixels.begin() + std::ptrdiff_t(row * rowBytes),
                   pixels.begin() + std::ptrdiff_t((row + 1) * rowBytes));
    }
    return out;
}

// The name picks the .tga file and labels the test; the reference picks the .raw file. They are
// separate because two files may share one set of pixels, as colourmap does with type2_24.
// rowsReversed is set where the .raw rows run opposite to the decoder's.
struct TgaCase {
    const char* name;
    PixelFormat format;
    bool rowsReversed;
    const char* reference;
};
// googletest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const TgaCase& c, std::ostream* os) { *os << c.name; }

class TgaFixture : public ::testing::TestWithParam<TgaCase> {};

// The rows come out bottom row first, as GL's texture origin wants them.
TEST_P(TgaFixture, DecodesToImageMagicksPixels) {
    const std::string name = std::string("image/tga/") + GetParam().name;
    CapturedOutput output;
    // Starts as the opposite of the expected outcome, so a result that was never written fails the
    // test. The failure tests start from true for the same reason.
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes(name + ".tga"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getFileType(), velamo::Image::Format::TGA);
    EXPECT_EQ(image->getRenderFormat(), GetParam().format);
    EXPECT_EQ(image->getWidth(), 6);
    EXPECT_EQ(image->getHeight(), 4);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    Bytes expected = velamo_test::fixtureBytes(std::string("image/tga/") + GetParam().reference + ".raw");
    if (GetParam().rowsReversed) {
        // The image is 4 rows high, so a quarter of the data is one row, whatever the pixel size.
        expected = reverseRows(expected, expected.size() / 4);
    }
    EXPECT_EQ(velamo_test::pixelsOf(*image), expected);
    EXPECT_EQ(output.log(), kSuffixWarning);
}

// The lambda's string becomes part of the test name, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TgaFixture,
    ::testing::Values(TgaCase{"type2_24", PixelFormat::RGB888, false, "type2_24"},
                      TgaCase{"type2_32", PixelFormat::RGBA8888, false, "type2_32"},
                      TgaCase{"type10_24", PixelFormat::RGB888, false, "type10_24"},
                      TgaCase{"type10_32", PixelFormat::RGBA8888, false, "type10_32"},
                      TgaCase{"type2_24_id", PixelFormat::RGB888, false, "type2_24_id"},
                      TgaCase{"type10_32_id", PixelFormat::RGBA8888, false, "type10_32_id"},
                      TgaCase{"grey", PixelFormat::I8, false, "grey"},
                      TgaCase{"topleft", PixelFormat::RGB888, true, "topleft"},
                      TgaCase{"colourmap", PixelFormat::RGB888, false, "type2_24"}),
    [](const ::testing::TestParamInfo<TgaCase>& info) { return std::string(info.param.name); });

// The file's A1R5G5B5 pixels become GL's R5G5B5A1 words.
TEST(Tga, SixteenBitPixelsAreRepackedForGl) {
    CapturedOutput output;
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/tga/rgb16.tga"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB5A1);
    // 6 x 4 pixels of two bytes each; the loop below relies on it for its 24 reads.
    ASSERT_EQ(image->getDataLen(), 6 * 4 * 2);
    const Bytes reference = velamo_test::fixtureBytes("image/tga/rgb16.raw");
    for (int i = 0; i < 24; ++i) {
        uint16_t word = 0;
        // Copied out rather than read through a cast pointer, which keeps the read free of
        // alignment and aliasing trouble.
        std::memcpy(&word, image->getData() + i * 2, 2);
        // Red is in bits 15 to 11, green in 10 to 6, blue in 5 to 1 and alpha in bit 0. Five bits
        // are stretched to 0..255 by integer division, so 16 gives 4080 / 31 = 131. It rounds
        // down, hence the tolerance of 1 below.
        const int got[4] = {(word >> 11) * 255 / 31, ((word >> 6) & 31) * 255 / 31, ((word >> 1) & 31) * 255 / 31,
                            (word & 1) * 255};
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[c], reference[size_t(i) * 4 + size_t(c)], 1) << "pixel " << i << " channel " << c;
        }
    }
}

// The file's word is 0x001F: full blue with the top bit clear, and a descriptor that declares no
// alpha bits. Blue moves up one bit and alpha is set, giving (31 << 1) | 1 = 0x3F.
TEST(Tga, SixteenBitPixelsWithoutAlphaBitsAreOpaque) {
    CapturedOutput output;
    bool ok = false;
    const auto image = velamo_test::decode(tgaHeader(2, 1, 1, 16) + Bytes{0x1F, 0x00}, &ok);
    ASSERT_TRUE(ok);
    uint16_t word = 0;
    std::memcpy(&word, image->getData(), 2);
    EXPECT_EQ(word, uint16_t((31 << 1) | 1));
}

// Two rows of two pixels, six bytes a row. Each triple is turned round, so 1, 2, 3 becomes 3, 2,
// 1, and with descriptor 0 the rows stay in file order. With 0x20 the second row comes out first,
// so the data begins with 9, 8, 7.
TEST(Tga, UncompressedBgrBecomesRgbAndTopLeftOriginSwapsTheRows) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CapturedOutput output;
    bool ok = false;
    auto image = velamo_test::decode(tgaHeader(2, 2, 2, 24) + pixels, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getDataLen(), 12);
    EXPECT_EQ(velamo_test::pixelsOf(*image), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

    image = velamo_test::decode(tgaHeader(2, 2, 2, 24, 0x20) + pixels, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(velamo_test::pixelsOf(*image), (Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

// The high bit of a packet's first byte marks a run, and the low seven bits hold the pixel count
// less one. 0x83 repeats one pixel 3 + 1 = 4 times; 0x01 copies the next two pixels as they are.
// Blue and red change places, while alpha stays fourth.
TEST(Tga, RunLengthPacketsRepeatOrCopyPixels) {
    CapturedOutput output;
    bool ok = false;
    auto image = velamo_test::decode(tgaHeader(10, 4, 1, 32) + Bytes{0x83, 1, 2, 3, 4}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(velamo_test::pixelsOf(*image), (Bytes{3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}));

    image = velamo_test::decode(tgaHeader(10, 2, 1, 32) + Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(velamo_test::pixelsOf(*image), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}

// 22 bytes: one run packet of 128 pixels for an image of 8192 x 8192.
TEST(Tga, RunLengthFileFarShortOfItsSizeFails) {
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/tga/short_rle.tga"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(image->getDataLen(), 0);
    EXPECT_EQ(output.log(), kUnsupported);
}

// A file to be refused and the text its log must end with.
struct TgaRefusal {
    const char* name;
    Bytes file;
    std::string log;
};
void PrintTo(const TgaRefusal& c, std::ostream* os) { *os << c.name; }

class TgaRefusals : public ::testing::TestWithParam<TgaRefusal> {};

TEST_P(TgaRefusals, FailWithTheirMessage) {
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(GetParam().file, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
    // Compares only the end, so a case names its last message and earlier log lines do not matter.
    EXPECT_THAT(output.log(), ::testing::EndsWith(GetParam().log));
}

// The bodies are sized to fail at one point. The 2 x 2 image of 24 bits needs 12 bytes and gets
// 11. Raw packet 0x03 promises four 4-byte pixels, but 7 bytes short of nothing like 16 follow.
// Run 0x82 yields 3 pixels of the 4 wanted. The second packet of the 24-bit case has 1 byte of its
// 3. Width 0x8001 is -32767 as a signed 16-bit number. The image id claims 200 bytes where 3
// remain.
INSTANTIATE_TEST_SUITE_P(
    Headers, TgaRefusals,
    ::testing::Values(
        TgaRefusal{"ShorterThanTheHeader", Bytes(17, 0), kUnsupported},
        TgaRefusal{"RunLengthGrey", tgaHeader(11, 1, 1, 8) + Bytes{0, 0}, kUnsupported},
        TgaRefusal{"UncompressedDataCutShort", tgaHeader(2, 2, 2, 24) + Bytes(11, 0), kUnsupported},
        TgaRefusal{"RunLengthRawPacketCutShort", tgaHeader(10, 4, 1, 32) + Bytes{0x03, 1, 2, 3, 4, 5, 6}, kUnsupported},
        TgaRefusal{"RunLengthPacketsEndBeforeTheLastPixel", tgaHeader(10, 4, 1, 32) + Bytes{0x82, 1, 2, 3, 4},
                   kUnsupported},
        TgaRefusal{"RunLengthPacketWithoutItsPixel", tgaHeader(10, 2, 1, 24) + Bytes{0x00, 1, 2, 3, 0x00, 4},
                   kUnsupported},
        TgaRefusal{"RunLengthDeeperThan32Bits", tgaHeader(10, 2, 2, 64) + Bytes(200, 0x7F), kUnsupported},
        TgaRefusal{"NegativeWidth", tgaHeader(2, 0x8001, 1, 24) + Bytes(64, 0), kUnsupported},
        TgaRefusal{"ZeroHeight", tgaHeader(2, 4, 0, 24), kUnsupported},
        TgaRefusal{"ImageIdPastTheEnd", withImageId(tgaHeader(2, 1, 1, 24), 200) + Bytes(3, 0), kUnsupported},
        TgaRefusal{"GreyOf16Bits", tgaHeader(3, 1, 1, 16) + Bytes(2, 0),
                   "Image WARNING: unsupported gray tga data pixel format. FILE: \n"},
        TgaRefusal{"TrueColourOf8Bits", tgaHeader(2, 1, 1, 8) + Bytes(1, 0),
                   "Image WARNING: unsupported true color tga data pixel format. FILE: \n"}),
    [](const ::testing::TestParamInfo<TgaRefusal>& info) { return std::string(info.param.name); });

TEST(Tga, ColourMappedImagesAreRefused) {
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(velamo_test::fixtureBytes("image/tga/palette.tga"), &ok);
    EXPECT_FALSE(ok);
    // An exact match, so a refused file must not log the suffix warning as well.
    EXPECT_EQ(output.log(), kUnsupported);
}

TEST(Tga, SizeBeyondTheLimitsFails) {
    // type2_24 is 6 x 4, so the width alone breaks a side limit of 5, while the byte limit stays
    // at its default.
    velamo_test::DecodeLimits limits(5, velamo::Image::kDefaultMaxBytes);
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(velamo_test::fixtureBytes("image/tga/type2_24.tga"), &ok);
    EXPECT_FALSE(ok);
}

TEST(Tga, SuffixWarningOnlyWhenTheExtensionIsNotTga) {
    velamo_test::TempDir dir;
    const std::string bytes = velamo_test::readFile(velamo_test::fixture("image/tga/type2_24.tga"));
    velamo_test::writeFile(dir / "upper.TGA", bytes);
    velamo_test::writeFile(dir / "named.png", bytes);
    {
        // The block ends this capture before the next one begins. The same bytes under "upper.TGA"
        // log nothing, which shows that the extension's case does not matter.
        CapturedOutput output;
        velamo_test::ImagePtr image = velamo_test::newImage();
        ASSERT_TRUE(image->initWithImageFile(dir / "upper.TGA"));
        EXPECT_EQ(output.log(), "");
    }
    CapturedOutput output;
    velamo_test::ImagePtr image = velamo_test::newImage();
    ASSERT_TRUE(image->initWithImageFile(dir / "named.png"));
    EXPECT_EQ(output.log(),
              "Image WARNING: the image file suffix is not tga, but parsed as a tga image file. FILE: " +
                  (dir / "named.png") + "\n");
}

// The caller owns what tgaLoadBuffer returns and frees it with free(). A loaded record also
// carries a pixel buffer to free, a refused one has a null pixelData and only its status to tell
// why, and a null input gives no record at all.
TEST(TgaLoader, RecordOwnsPixelsOnlyWhenLoaded) {
    const Bytes good = tgaHeader(2, 1, 1, 24) + Bytes{1, 2, 3};
    velamo::sImageTGA* loaded = velamo::tgaLoadBuffer(good.data(), int64_t(good.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->loadStatus, velamo::TGA_LOADED);
    EXPECT_NE(loaded->pixelData, nullptr);
    // Freed before the record, which holds the only pointer to it.
    std::free(loaded->pixelData);
    std::free(loaded);

    const Bytes mapped = tgaHeader(1, 1, 1, 8) + Bytes{0};
    velamo::sImageTGA* refused = velamo::tgaLoadBuffer(mapped.data(), int64_t(mapped.size()));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->loadStatus, velamo::TGA_COLOUR_MAPPED);
    EXPECT_EQ(refused->pixelData, nullptr);
    std::free(refused);

    EXPECT_EQ(velamo::tgaLoadBuffer(nullptr, 10), nullptr);
}

} // namespace
