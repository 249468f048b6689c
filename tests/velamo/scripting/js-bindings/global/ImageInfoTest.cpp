/*
 * Builds small version-3 image containers in memory, decodes them with velamo::Image and checks
 * the ImageInfo that createImageInfo makes of the result. Three outcomes are covered: 8-bit
 * layouts are rewritten as RGBA in a buffer the info owns, packed 16-bit and compressed data is
 * passed on as a pointer into the image, and a layout with no expansion gives no data. The fixture
 * switches on the format capabilities before a decode and clears them afterwards. Expected pixels
 * are computed from the same payload bytes that went into the container.
 */
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"

#include "base/VLConfiguration.h"
#include "platform/VLImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Capability = velamo::Configuration::Capability;

constexpr uint32_t kRGBA = 0x1908;
constexpr uint32_t kRGB = 0x1907;
constexpr uint32_t kUnsignedByte = 0x1401;

// Ends ImagePtr's hold through release() instead of delete. Keep the ImagePtr alive while an
// ImageInfo is in use, because the info may point straight into the image's data.
struct ReleaseImage {
    void operator()(velamo::Image* image) const { image->release(); }
};
using ImagePtr = std::unique_ptr<velamo::Image, ReleaseImage>;

// Writes the lowest byte first, so value 3 with size 4 becomes 03 00 00 00. There is no bounds
// check: the buffer must already hold at + size bytes.
void putLE(Bytes& bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

// A version-3 container of one level; payload byte i is i * 7 + 1.
Bytes pvr3(uint64_t format, uint32_t width, uint32_t height, size_t payload) {
    // The header takes 52 bytes and the payload follows directly. Header fields that are not set
    // below stay zero.
    Bytes bytes(52 + payload, 0);
    bytes[0] = 'P';
    bytes[1] = 'V';
    bytes[2] = 'R';
    bytes[3] = 3;
    putLE(bytes, 8, format, 8);
    // Height comes before width in the header; swapping the two would go unnoticed in the square
    // cases and show only in the 5x3 one.
    putLE(bytes, 24, height, 4);
    putLE(bytes, 28, width, 4);
    putLE(bytes, 44, 1, 4);
    for (size_t i = 0; i < payload; ++i) {
        // The value wraps at 256 (i = 36 gives 253, i = 37 gives 4). Since 7 is odd, no value
        // repeats within 256 bytes, so a swapped channel or a wrong offset changes the result.
        bytes[52 + i] = uint8_t(i * 7 + 1);
    }
    return bytes;
}

// The containers only decode where the probe reports the compressed format family.
class ImageInfoTest : public ::testing::Test {
protected:
    // The overrides must be in place before decode() runs, and they sit on a shared instance, so
    // TearDown clears them to keep them out of other tests.
    void SetUp() override {
        velamo::Configuration::getInstance()->overrideCapability(Capability::PVRTC, true);
        velamo::Configuration::getInstance()->overrideCapability(Capability::BGRA8888, true);
    }
    void TearDown() override { velamo::Configuration::getInstance()->clearCapabilityOverrides(); }

    // A failed decode is recorded but does not stop the test, since ASSERT macros cannot be used
    // in a function that returns a value.
    ImagePtr decode(const Bytes& bytes) {
        ImagePtr image(new velamo::Image());
        EXPECT_TRUE(image->initWithImageData(bytes.data(), int64_t(bytes.size())));
        return image;
    }
};

using Pixel = std::vector<unsigned char>;

// One row of the expansion table: format is the 8-byte value stored at offset 8, and sourceBytes
// is the stride from one payload pixel to the next.
struct Expansion {
    const char* name;
    uint64_t format;
    int sourceBytes;
    // Output pixel of a source pixel s.
    Pixel (*expand)(const unsigned char* s);
};

// Also serves the A8 row, where the single alpha byte ends up in all three colour channels and the
// output alpha is 255.
Pixel grey(const unsigned char* s) { return {s[0], s[0], s[0], 255}; }
Pixel greyAlpha(const unsigned char* s) { return {s[0], s[0], s[0], s[1]}; }
Pixel rgb(const unsigned char* s) { return {s[0], s[1], s[2], 255}; }

const Expansion kExpansions[] = {
    {"L8", 0x000000080000006CULL, 1, grey},
    {"A8 comes back opaque", 0x0000000800000061ULL, 1, grey},
    {"LA88", 0x000008080000616CULL, 2, greyAlpha},
    {"RGB888", 0x0008080800626772ULL, 3, rgb},
};

TEST_F(ImageInfoTest, EightBitLayoutsExpandToRGBA) {
    const uint32_t w = 5, h = 3;
    for (const Expansion& e : kExpansions) {
        SCOPED_TRACE(e.name);
        // The 15 pixels need 15, 30 or 45 payload bytes depending on the layout, and each layout
        // expands to 60. The odd width would reveal any padding added to rows.
        const Bytes file = pvr3(e.format, w, h, size_t(w * h * e.sourceBytes));
        ImagePtr image = decode(file);
        std::unique_ptr<ImageInfo> info = createImageInfo(*image);
        ASSERT_NE(info->data, nullptr);
        // The info owns the expanded pixels, unlike the pass-through case where data belongs to
        // the image.
        EXPECT_EQ(info->data, info->ownedData.get());
        EXPECT_EQ(info->length, w * h * 4);
        EXPECT_EQ(info->glFormat, kRGBA);
        EXPECT_EQ(info->glInternalFormat, kRGBA);
        EXPECT_EQ(info->glType, kUnsignedByte);
        EXPECT_EQ(info->bpp, 32);
        // Holds for L8 and RGB888 too, because it describes the RGBA output and not the source
        // layout.
        EXPECT_TRUE(info->hasAlpha);
        Bytes expected;
        for (uint32_t p = 0; p < w * h; ++p) {
            // Skips the 52-byte header; pixel 4 of LA88, for example, is read at 52 + 4 * 2 = 60.
            const auto pixel = e.expand(file.data() + 52 + p * e.sourceBytes);
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        EXPECT_EQ(Bytes(info->data, info->data + info->length), expected);
    }
}

TEST_F(ImageInfoTest, PackedSixteenBitLayoutsPassThroughWithTheirOwnType) {
    struct Case {
        const char* name;
        uint64_t format;
        uint32_t glFormat;
        uint32_t glType;
    };
    // RGB565 carries 2 bytes a pixel: expanding it as 3-byte RGB would read past its data.
    const Case cases[] = {{"RGB565", 0x0005060500626772ULL, kRGB, 0x8363},
                          {"RGBA4444", 0x0404040461626772ULL, kRGBA, 0x8033},
                          {"RGB5A1", 0x0105050561626772ULL, kRGBA, 0x8034}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4 x 4 pixels of 2 bytes make 32, the same length the info must report afterwards.
        ImagePtr image = decode(pvr3(c.format, 4, 4, 32));
        std::unique_ptr<ImageInfo> info = createImageInfo(*image);
        // No copy is made, so the info's data is usable only as long as the image lives.
        EXPECT_EQ(info->data, image->getData());
        EXPECT_EQ(info->ownedData, nullptr);
        EXPECT_EQ(info->length, 32u);
        EXPECT_EQ(info->glFormat, c.glFormat);
        // RGBA4444 and RGB5A1 share their format and bit depth, so the type is the one checked
        // field that tells them apart.
        EXPECT_EQ(info->glType, c.glType);
        EXPECT_EQ(info->bpp, 16);
    }
}

TEST_F(ImageInfoTest, LayoutsThatCannotExpandGiveNoData) {
    struct Case {
        const char* name;
        uint64_t format;
        size_t payload;
    };
    // BGRA has no expansion. (An RGB888 payload shorter than its size never gets this far: the
    // decoder refuses it, so the expansion cannot read past its end.)
    const Case cases[] = {{"BGRA8888", 0x0808080861726762ULL, 4 * 4 * 4}};
    // A 4x4 RGB888 image needs 48 bytes and gets 20.
    const Bytes shortRgb = pvr3(0x0008080800626772ULL, 4, 4, 20);
    ImagePtr refused(new velamo::Image());
    EXPECT_FALSE(refused->initWithImageData(shortRgb.data(), int64_t(shortRgb.size())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = decode(pvr3(c.format, 4, 4, c.payload));
        // Capturing starts after the decode, so the exact comparison below sees only what
        // createImageInfo prints.
        testing::internal::CaptureStderr();
        std::unique_ptr<ImageInfo> info = createImageInfo(*image);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown image format");
        // The other fields still describe 32-bit RGBA, so a caller has to test data itself to
        // notice the failure.
        EXPECT_EQ(info->data, nullptr);
        EXPECT_EQ(info->glFormat, kRGBA);
        EXPECT_EQ(info->bpp, 32);
        EXPECT_TRUE(info->hasAlpha);
    }
}

TEST_F(ImageInfoTest, CompressedDataKeepsItsLevelsAndAllOnesFormat) {
    // PVRTC 4bpp RGBA, 8x8 with 4 levels: every level at least one 32-byte block group.
    Bytes file = pvr3(3, 8, 8, 32 + 32 + 32 + 32);
    // Replaces the level count of 1 that pvr3 wrote. The 8x8 level fills 64 pixels * 4 bits = 32
    // bytes, and the 4x4, 2x2 and 1x1 levels are each rounded up to 32, which gives the 128-byte
    // payload.
    putLE(file, 44, 4, 4);
    ImagePtr image = decode(file);
    std::unique_ptr<ImageInfo> info = createImageInfo(*image);
    EXPECT_TRUE(info->compressed);
    EXPECT_EQ(info->glFormat, 0xFFFFFFFFu);
    EXPECT_EQ(info->glType, 0xFFFFFFFFu);
    EXPECT_EQ(info->glInternalFormat, 0x8C02u);
    EXPECT_EQ(info->data, image->getData());
    // The length spans the data of all levels, not just the first.
    EXPECT_EQ(info->length, uint32_t(image->getDataLen()));
    EXPECT_EQ(info->numberOfMipmaps, image->getNumberOfMipmaps());
    // Without this the equality above would also hold if both sides had dropped to a single level.
    EXPECT_GT(info->numberOfMipmaps, 1);
}

} // namespace
