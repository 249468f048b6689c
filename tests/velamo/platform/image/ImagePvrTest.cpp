/*
 * Builds PVR files of both header versions in memory, field by field, and decodes them to check
 * which levels, pixels, flags and log lines come out. The builders follow a 52-byte header with
 * patterned bytes, so a test can claim a size, level count or data length that its payload does
 * not back. The fixtures hold an override that reports PVRTC as present while a test runs. A
 * refused version 2 file goes on to the version 3 reader, whose mismatch line therefore ends its
 * log.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using velamo_test::IsLevel;
using velamo_test::Level;
using velamo_test::levelsOf;
using PixelFormat = velamo::Image::PixelFormat;
using Capability = velamo::Configuration::Capability;

constexpr uint64_t kPVRTC4RGBA = 3;
constexpr uint64_t kETC1 = 6;
// Uncompressed version 3 formats spell their channels in the low word and the bits per channel in
// the high word. Written low byte first, 0x61726762 reads b, g, r, a, and 0x08080808 gives each
// channel 8 bits.
constexpr uint64_t kBGRA8888 = 0x0808080861726762ULL;
constexpr uint64_t kRGBA8888 = 0x0808080861626772ULL;

// The value depends on the absolute position and repeats only after 256 bytes, so pixels copied
// from a wrong offset do not match: byte 52 holds 83 and byte 62 holds 137.
void fillPayload(Bytes& bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(i * 31 + 7);
    }
}

// The legacy 52-byte header tagged "PVR!", then payload bytes.
Bytes pvr2(uint8_t format, uint32_t width, uint32_t height, int32_t dataLength, size_t payload, uint32_t flags = 0) {
    Bytes bytes(52 + payload, 0);
    velamo_test::putLE32(bytes, 0, 52);
    velamo_test::putLE32(bytes, 4, height);
    velamo_test::putLE32(bytes, 8, width);
    // Format and flags share one word with the format in its low byte, so flags passed here must
    // keep their low eight bits clear, as 0x10000 does.
    velamo_test::putLE32(bytes, 16, flags | format);
    // The cast keeps the bit pattern, so a negative argument is stored as a length of 2^31 or
    // more.
    velamo_test::putLE32(bytes, 20, uint32_t(dataLength));
    std::copy_n("PVR!", 4, bytes.begin() + 44);
    fillPayload(bytes, 52);
    return bytes;
}

// Metadata and payload share one run of the pattern that starts at byte 52. Header fields not
// written here stay zero.
Bytes pvr3(uint64_t format, uint32_t width, uint32_t height, uint32_t levels, size_t payload, uint32_t metadata = 0,
           uint32_t flags = 0) {
    Bytes bytes(52 + size_t(metadata) + payload, 0);
    // Big-endian on purpose: the file then starts with the bytes 'P', 'V', 'R', 3, while the other
    // fields are little-endian.
    velamo_test::putBE32(bytes, 0, 0x50565203);
    velamo_test::putLE32(bytes, 4, flags);
    velamo_test::putLE32(bytes, 8, uint32_t(format));
    velamo_test::putLE32(bytes, 12, uint32_t(format >> 32));
    velamo_test::putLE32(bytes, 24, height);
    velamo_test::putLE32(bytes, 28, width);
    velamo_test::putLE32(bytes, 44, levels);
    velamo_test::putLE32(bytes, 48, metadata);
    fillPayload(bytes, 52);
    return bytes;
}

// The header claims `length` bytes of metadata, whatever follows it.
Bytes withMetadataLength(Bytes file, uint32_t length) {
    velamo_test::putLE32(file, 48, length);
    return file;
}

// Mesa has no PVRTC: every test here answers for a GPU that has it, unless it says otherwise.
class Pvr : public ::testing::Test {
protected:
    // Being a member, the override is in place before the test body starts and lasts until the
    // body has ended.
    velamo_test::CapabilityOverride pvrtc{Capability::PVRTC, true};
};

// At 4 bits per pixel 256x256 takes 256 * 256 / 2 = 32768 bytes, and each halving takes a quarter
// of that down to 32 bytes at 8x8. The 4x4 level would need 8 bytes, but two by two blocks of 8
// bytes make 32, and so for 2x2 and 1x1. The sum is 43776.
TEST_F(Pvr, Version3Pvrtc4ChainCountsSmallLevelsAsTwoByTwoBlocks) {
    bool ok = false;
    const auto image = velamo_test::decode(pvr3(kPVRTC4RGBA, 256, 256, 9, 43776), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::PVRTC4A);
    EXPECT_EQ(image->getDataLen(), 43776);
    EXPECT_THAT(levelsOf(*image),
                ::testing::ElementsAre(IsLevel(0, 32768), IsLevel(32768, 8192), IsLevel(40960, 2048),
                                       IsLevel(43008, 512), IsLevel(43520, 128), IsLevel(43648, 32),
                                       IsLevel(43680, 32), IsLevel(43712, 32), IsLevel(43744, 32)));
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    EXPECT_TRUE(image->isCompressed());
}

// The levels of 8x8, 4x4 and 2x2 pixels take 256 + 64 + 16 = 336 bytes, which leaves 4 of the 340
// for the 1x1 level.
TEST_F(Pvr, Version2Rgba8888ChainClipsItsLastLevelToTheDataLength) {
    bool ok = false;
    const auto image = velamo_test::decode(pvr2(0x12, 8, 8, 340, 340), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_THAT(levelsOf(*image),
                ::testing::ElementsAre(IsLevel(0, 256), IsLevel(256, 64), IsLevel(320, 16), IsLevel(336, 4)));
    EXPECT_FALSE(image->hasPremultipliedAlpha());
}

TEST_F(Pvr, PayloadIsTheBytesAfterHeaderAndMetadata) {
    const Bytes file = pvr3(kRGBA8888, 2, 2, 1, 16, 10, 0x02);
    bool ok = false;
    const auto image = velamo_test::decode(file, &ok);
    ASSERT_TRUE(ok);
    // The pixels start at 52 + 10 = 62. The metadata carries the same pattern, so a reader that
    // forgot to skip it would return bytes shifted by ten.
    EXPECT_EQ(velamo_test::pixelsOf(*image), Bytes(file.begin() + 62, file.end()));
    EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 16)));
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(image->getFileType(), velamo::Image::Format::PVR);
}

TEST_F(Pvr, Version2FlippedFileLoadsAsStoredWithOneWarning) {
    const Bytes file = pvr2(0x12, 2, 2, 16, 16, 0x10000);
    CapturedOutput output;
    bool ok = false;
    const auto image = velamo_test::decode(file, &ok);
    ASSERT_TRUE(ok);
    // Comparing the whole log also shows that the version 3 reader was not tried after version 2
    // succeeded.
    EXPECT_EQ(output.log(), "initWithPVRv2Data: WARNING: Image is flipped. Regenerate it using PVRTexTool\n");
    EXPECT_EQ(velamo_test::pixelsOf(*image), Bytes(file.begin() + 52, file.end()));
}

// A data length of 2^31 or more is a length, not a negative number: the walk covers the data.
TEST_F(Pvr, Version2DataLengthFromTwoToThe31stCoversTheData) {
    bool ok = false;
    const auto image = velamo_test::decode(pvr2(0x12, 8, 8, int32_t(0x80000000u), 340), &ok);
    ASSERT_TRUE(ok);
    EXPECT_THAT(levelsOf(*image),
                ::testing::ElementsAre(IsLevel(0, 256), IsLevel(256, 64), IsLevel(320, 16), IsLevel(336, 4)));
}

// Only levels whose bytes are all there are reported; the count says how many there are.
TEST_F(Pvr, Version3LevelsPastTheDataAreLeftOut) {
    bool ok = false;
    // The 4x4 level needs 64 of the 70 bytes. The 2x2 level would end at 64 + 16 = 80, so it is
    // dropped although the header announces three levels.
    const auto image = velamo_test::decode(pvr3(kRGBA8888, 4, 4, 3, 70), &ok);
    ASSERT_TRUE(ok);
    EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 64)));
}

// The name becomes part of the test's name, so it must be unique here and hold only letters,
// digits and underscores. The log is compared whole, and an empty one means the refusal is silent.
struct Refusal {
    const char* name;
    Bytes file;
    std::string log;
};
// GoogleTest finds this overload by its name and prints the case with it, instead of dumping the
// raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class PvrRefusal : public ::testing::TestWithParam<Refusal> {
protected:
    // Without PVRTC these files would fail before reaching the check under test, and the expected
    // messages would be missing.
    velamo_test::CapabilityOverride pvrtc{Capability::PVRTC, true};
};

TEST_P(PvrRefusal, FailsWithItsMessage) {
    CapturedOutput output;
    // Starts as the opposite of the expected result, so a decode that never sets the flag fails
    // the test.
    bool ok = true;
    velamo_test::decode(GetParam().file, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(output.log(), GetParam().log);
}

const std::string kMismatch = "initWithPVRv3Data: WARNING: pvr file version mismatch\n";

std::string unsupported3(const char* code) {
    return std::string("initWithPVRv3Data: WARNING: Unsupported PVR Pixel Format: ") + code +
           ". Re-encode it with a OpenGL pixel format variant\n";
}

// The metadata length 0xFFFFFFF0 is chosen to wrap: 52 + 4294967280 is 36 in 32 bits, which would
// lie inside the 116-byte file. With 16 bytes of metadata and no payload, 52 + 16 is exactly the
// file size, so nothing is left for pixels. The first level of the 8192x8192 chain alone needs
// 33554432 bytes, against 64 present.
INSTANTIATE_TEST_SUITE_P(
    Headers, PvrRefusal,
    ::testing::Values(
        Refusal{"Version2UnknownFormat", pvr2(0x14, 4, 4, 64, 64),
                "initWithPVRv2Data: WARNING: Unsupported PVR Pixel Format: 0x14. Re-encode it with a OpenGL "
                "pixel format variant\n" +
                    kMismatch},
        Refusal{"Version2WithoutPixelData", pvr2(0x12, 4, 4, 64, 0),
                "initWithPVRv2Data: WARNING: no pixel data after the header\n" + kMismatch},
        Refusal{"Version3UnknownFormat", pvr3(4, 4, 4, 1, 64), unsupported3("0x0000000000000004")},
        Refusal{"Version3Bgra8888WithoutGpuSupport", pvr3(kBGRA8888, 4, 4, 1, 64), unsupported3("0x0808080861726762")},
        Refusal{"Version3Etc1WouldBeLabelledRgb888", pvr3(kETC1, 4, 4, 1, 8), unsupported3("0x0000000000000006")},
        Refusal{"Version3SixteenLevels", pvr3(kRGBA8888, 4, 4, 16, 4096), ""},
        Refusal{"Version3MetadataPastTheEnd", withMetadataLength(pvr3(kRGBA8888, 4, 4, 1, 64), 0xFFFFFFF0),
                "initWithPVRv3Data: WARNING: 4294967280 bytes of metadata leave no pixel data\n"},
        Refusal{"Version3MetadataUpToTheEnd", pvr3(kRGBA8888, 4, 4, 1, 0, 16),
                "initWithPVRv3Data: WARNING: 16 bytes of metadata leave no pixel data\n"},
        Refusal{"Version2DataLengthZero", pvr2(0x12, 4, 4, 0, 64),
                "initWithPVRv2Data: WARNING: the data holds no whole level\n" + kMismatch},
        Refusal{"Version2NoWidth", pvr2(0x12, 0, 4, 64, 64),
                "initWithPVRv2Data: WARNING: the image has no size\n" + kMismatch},
        Refusal{"Version3NoSize", pvr3(kRGBA8888, 0, 0, 1, 64), "initWithPVRv3Data: WARNING: the image has no size\n"},
        Refusal{"Version3NoLevels", pvr3(kRGBA8888, 4, 4, 0, 64),
                "initWithPVRv3Data: WARNING: the data holds no whole level\n"},
        Refusal{"Version3HugeChainOnSixtyFourBytes", pvr3(kPVRTC4RGBA, 8192, 8192, 15, 64),
                "initWithPVRv3Data: WARNING: the data holds no whole level\n"},
        Refusal{"Version2Bgra8888WithoutGpuSupport", pvr2(0x1A, 4, 4, 64, 64),
                "initWithPVRv2Data: Image. BGRA8888 not supported on this device\n" + kMismatch}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The accepted side of the limit whose other side is the sixteen-level refusal. A 4x4 image
// reaches 1x1 at its third level, so the remaining twelve cannot shrink further and still count.
TEST_F(Pvr, Version3WithFifteenLevelsLoads) {
    bool ok = false;
    const auto image = velamo_test::decode(pvr3(kRGBA8888, 4, 4, 15, 4096), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getNumberOfMipmaps(), 15);
}

TEST(PvrWithoutPvrtc, EveryContainerFailsWithoutAMessageOfItsOwn) {
    velamo_test::CapabilityOverride noPvrtc(Capability::PVRTC, false);
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(pvr3(kRGBA8888, 4, 4, 1, 64), &ok);
    EXPECT_FALSE(ok);
    velamo_test::decode(pvr2(0x12, 4, 4, 64, 64), &ok);
    EXPECT_FALSE(ok);
    // Two refusals leave one line: the version 3 file fails silently, and the version 2 file adds
    // only the mismatch from the second reader.
    EXPECT_EQ(output.log(), kMismatch);
}

TEST_F(Pvr, Version2WalkStaysWithinSixteenLevelsAndTheCopiedBytes) {
    bool ok = false;
    const auto image = velamo_test::decode(pvr2(0x12, 1, 1, 0x7FFFFFFF, 1000), &ok);
    ASSERT_TRUE(ok);
    // The claimed length of 2^31 - 1 does not stop the walk, so the cap on the number of levels
    // has to.
    EXPECT_EQ(image->getNumberOfMipmaps(), velamo::MIPMAP_MAX);
    const std::vector<Level> levels = levelsOf(*image);
    EXPECT_LE(levels.back().offset + levels.back().len, 1000);
}

TEST_F(Pvr, Version2WalkEndsAtTheCopiedBytes) {
    bool ok = false;
    // The claimed 100000 bytes would admit the 4x4 level, but it would end at 256 + 64 = 320, past
    // the 300 bytes present.
    const auto image = velamo_test::decode(pvr2(0x12, 8, 8, 100000, 300), &ok);
    ASSERT_TRUE(ok);
    EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 256)));
}

// In 32 bits 0x80000000 * 2 wraps to 0, and 70000 * 70000 = 4900000000 exceeds 2^32, so a size
// check made after multiplying could pass. The message names the side, which shows that the sides
// themselves are checked.
TEST_F(Pvr, SidesThatWouldOverflowTheSizeArithmeticFail) {
    for (const Bytes& file : {pvr3(kRGBA8888, 0xFFFFFFFF, 4, 1, 64), pvr3(kRGBA8888, 70000, 70000, 2, 64),
                              pvr2(0x12, 0x80000000, 2, 64, 64)}) {
        CapturedOutput output;
        bool ok = true;
        velamo_test::decode(file, &ok);
        EXPECT_FALSE(ok);
        EXPECT_THAT(output.log(), ::testing::HasSubstr("beyond the largest side"));
    }
}

} // namespace
