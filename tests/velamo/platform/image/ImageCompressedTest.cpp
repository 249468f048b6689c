/*
 * Tests the loading of GPU-compressed images in PKM and DDS containers. Two builders write headers
 * field by field with filler payloads, so a test can state a size, format or level count that a
 * real file would not have. The bytes go through decode, and the tests check the success flag, the
 * format, the data length and the table of mipmap levels. Support for ETC2 or S3TC is forced on or
 * off by an override object that must live across the decode. One test finally uploads real files
 * to Mesa, which judges the level sizes independently.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include "platform/ImagePKM.h"
#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using velamo_test::IsLevel;
using velamo_test::levelsOf;
using PixelFormat = velamo::Image::PixelFormat;
using Capability = velamo::Configuration::Capability;

// Builds a 16-byte PKM header with big-endian fields, followed by payload bytes. The padded size
// comes before the real size, and the default payload of zero leaves a bare header for the
// validity checks.
Bytes pkm(const char* version, uint32_t format, uint32_t paddedWidth, uint32_t paddedHeight, uint32_t width,
          uint32_t height, size_t payload = 0) {
    Bytes bytes(16 + payload, 0x5A);
    // Copies exactly six characters, magic and version together, so version must be at least that
    // long.
    std::memcpy(bytes.data(), version, 6);
    velamo_test::putBE16(bytes, 6, format);
    velamo_test::putBE16(bytes, 8, paddedWidth);
    velamo_test::putBE16(bytes, 10, paddedHeight);
    velamo_test::putBE16(bytes, 12, width);
    velamo_test::putBE16(bytes, 14, height);
    return bytes;
}

TEST(PkmHeader, PaddingMustCoverTheSizeByLessThanFour) {
    // 64 - 61 = 3 and 64 - 62 = 2 are both below four. The next two lines fail because 64 - 60 = 4
    // is a whole block too much, and because 64 cannot cover 65.
    EXPECT_TRUE(etc1_pkm_is_valid(pkm("PKM 10", 0, 64, 64, 61, 62).data()));
    EXPECT_FALSE(etc1_pkm_is_valid(pkm("PKM 10", 0, 64, 64, 60, 64).data()));
    EXPECT_FALSE(etc1_pkm_is_valid(pkm("PKM 10", 0, 64, 64, 65, 64).data()));
    EXPECT_FALSE(etc1_pkm_is_valid(pkm("PKM 10", 1, 64, 64, 64, 64).data()));
    // Version 20 accepts formats 1 and 3 but not 2, and a version 10 header is refused even with a
    // format that version 20 allows.
    EXPECT_TRUE(etc2_pkm_is_valid(pkm("PKM 20", 1, 8, 8, 8, 8).data()));
    EXPECT_TRUE(etc2_pkm_is_valid(pkm("PKM 20", 3, 8, 8, 8, 8).data()));
    EXPECT_FALSE(etc2_pkm_is_valid(pkm("PKM 20", 2, 8, 8, 8, 8).data()));
    EXPECT_FALSE(etc2_pkm_is_valid(pkm("PKM 10", 1, 8, 8, 8, 8).data()));
}

TEST(Etc1, EtcToolFileFailsButKeepsItsSize) {
    CapturedOutput output;
    // The flag starts with the opposite of the expected result, here and in the other tests, so a
    // decode that left it untouched would be noticed.
    bool ok = true;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/pkm/etc1.pkm"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getFileType(), velamo::Image::Format::ETC);
    // The size is still reported after the failure, while the data pointer stays null and nothing
    // is logged.
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 32);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(output.log(), "");
}

TEST(Etc2, LoadsWhereTheGpuHasBothFormats) {
    velamo_test::CapabilityOverride etc2(Capability::ETC2, true);
    for (uint32_t format : {1u, 3u}) {
        // A size of 7 x 6 pads to 8 x 8, which is four blocks of 4 x 4. Format 1 takes 8 bytes a
        // block, so 32, and format 3 takes 16, so 64.
        const Bytes file = pkm("PKM 20", format, 8, 8, 7, 6, format == 1 ? 32 : 64);
        bool ok = false;
        const auto image = velamo_test::decode(file, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(image->getRenderFormat(), format == 1 ? PixelFormat::ETC2_RGB : PixelFormat::ETC2_RGBA);
        EXPECT_EQ(image->getDataLen(), int64_t(file.size()) - 16);
        EXPECT_EQ(image->getNumberOfMipmaps(), 0);
        EXPECT_EQ(image->getWidth(), 7);
    }
    bool ok = true;
    // A zero width meets the padding rule, since 0 - 0 is below four, but still has to fail. The
    // next case has a proper size and no payload at all.
    velamo_test::decode(pkm("PKM 20", 1, 0, 8, 0, 8, 32), &ok);
    EXPECT_FALSE(ok);
    velamo_test::decode(pkm("PKM 20", 1, 8, 8, 8, 8, 0), &ok);
    EXPECT_FALSE(ok);
}

TEST(Etc2, FailsWithoutGpuSupport) {
    velamo_test::CapabilityOverride noEtc2(Capability::ETC2, false);
    bool ok = true;
    velamo_test::decode(pkm("PKM 20", 1, 8, 8, 8, 8, 32), &ok);
    EXPECT_FALSE(ok);
}

// A header and payload bytes, cut to `length` bytes when one is given.
Bytes dds(const char* fourCC, uint32_t width, uint32_t height, uint32_t levels, size_t payload, size_t length = 0) {
    // The 128 bytes are the "DDS " magic and the 124-byte header behind it. Its numbers are
    // little-endian, height comes before width, and the fields not written here stay zero.
    Bytes bytes(128 + payload, 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    velamo_test::putLE32(bytes, 12, height);
    velamo_test::putLE32(bytes, 16, width);
    velamo_test::putLE32(bytes, 28, levels);
    std::memcpy(bytes.data() + 84, fourCC, 4);
    // Zero means uncut, so a file of length zero cannot be asked for.
    if (length != 0) {
        bytes.resize(length);
    }
    return bytes;
}

class S3tc : public ::testing::Test {
protected:
    // As a fixture member it is in force before the test body starts and until after it ends.
    velamo_test::CapabilityOverride s3tc{Capability::S3TC, true};
};

TEST_F(S3tc, Dxt1LevelsFollowTheDimensions) {
    bool ok = false;
    // DXT1 stores 8 bytes for each 4 x 4 block. 64 x 64 is 256 blocks or 2048 bytes, and each
    // halving quarters that down to 8 bytes at 4 x 4. The 2 x 2 and 1 x 1 levels still need a
    // whole block, which makes 2744 bytes in seven levels.
    const auto image = velamo_test::decode(dds("DXT1", 64, 64, 7, 2744), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::S3TC_DXT1);
    EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 2048), IsLevel(2048, 512), IsLevel(2560, 128),
                                                         IsLevel(2688, 32), IsLevel(2720, 8), IsLevel(2728, 8),
                                                         IsLevel(2736, 8)));
}

// A 4 x 4 image has three levels whatever count its header claims.
TEST_F(S3tc, CountBeyondTheDimensionsReportsTheLevelsThereAre) {
    for (uint32_t claimed : {5u, 16u}) {
        bool ok = false;
        // The sides 4, 2 and 1 each take one 16-byte block, so the 48 bytes hold exactly the three
        // real levels and nothing for the extra ones claimed.
        const auto image = velamo_test::decode(dds("DXT5", 4, 4, claimed, 48), &ok);
        ASSERT_TRUE(ok) << claimed;
        EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 16), IsLevel(16, 16), IsLevel(32, 16)))
            << claimed;
    }
}

TEST_F(S3tc, CountZeroGivesOneLevel) {
    bool ok = false;
    // 8 x 8 is four DXT3 blocks of 16 bytes, so the single level fills all 64 bytes.
    const auto image = velamo_test::decode(dds("DXT3", 8, 8, 0, 64), &ok);
    ASSERT_TRUE(ok);
    EXPECT_THAT(levelsOf(*image), ::testing::ElementsAre(IsLevel(0, 64)));
}

struct DdsRefusal {
    const char* name;
    Bytes file;
};
// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case name instead of a dump of the object.
void PrintTo(const DdsRefusal& c, std::ostream* os) { *os << c.name; }

class DdsRefusals : public ::testing::TestWithParam<DdsRefusal> {
protected:
    velamo_test::CapabilityOverride s3tc{Capability::S3TC, true};
};

TEST_P(DdsRefusals, FailAndKeepNoData) {
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(GetParam().file, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(image->getDataLen(), 0);
    EXPECT_EQ(image->getNumberOfMipmaps(), 0);
}

// Two cases sit right at a boundary: 127 bytes is one short of the header, and 2743 is one short
// of the seven levels of a 64 x 64 DXT1 image. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Headers, DdsRefusals,
                         ::testing::Values(DdsRefusal{"ShorterThanTheHeader", dds("DXT1", 4, 4, 1, 0, 127)},
                                           DdsRefusal{"LevelsPastTheData", dds("DXT1", 64, 64, 7, 2743)},
                                           DdsRefusal{"MoreThanSixteenLevels", dds("DXT1", 4, 4, 0xFFFFFFFF, 4096)},
                                           DdsRefusal{"UnknownFourCC", dds("ATI2", 4, 4, 1, 16)},
                                           DdsRefusal{"HugeSides", dds("DXT1", 0xFFFFFFFF, 0xFFFFFFFF, 1, 64)},
                                           DdsRefusal{"NoSize", dds("DXT1", 0, 0, 1, 8)},
                                           DdsRefusal{"NoWidth", dds("DXT1", 0, 8, 1, 64)},
                                           DdsRefusal{"NoHeight", dds("DXT1", 8, 0, 1, 64)},
                                           DdsRefusal{"NoPayload", dds("DXT1", 4, 4, 1, 0)}),
                         [](const ::testing::TestParamInfo<DdsRefusal>& info) { return std::string(info.param.name); });

TEST(S3tcWithoutGpuSupport, EveryDdsFails) {
    bool ok = true;
    // No override is set here, so the outcome rests on the default capability. The same file loads
    // in the upload test below, where S3TC is forced on.
    velamo_test::decode(velamo_test::fixtureBytes("image/dds/dxt1.dds"), &ok);
    EXPECT_FALSE(ok);
}

// DXT1 maps to the variant without alpha. Every format other than DXT1 and DXT3 ends up as DXT5,
// so pass only S3TC formats.
GLenum glFormatOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::S3TC_DXT1:
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case PixelFormat::S3TC_DXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    default:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}

// Mesa checks every level's byte count against its size: the level table must be exact.
TEST_F(S3tc, NvcompressFilesUploadEveryLevelToMesa) {
    std::string error;
    // The GL calls below need a current context, so the surface comes first and is held until the
    // test ends.
    auto surface = shim::GLSurface::create(shim::HeadlessGLContext::create(&error), 4, 4, &error);
    ASSERT_TRUE(surface) << error;
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions.find("GL_EXT_texture_compression_s3tc") == std::string::npos) {
        GTEST_SKIP() << "this Mesa has no S3TC";
    }
    for (const char* name : {"dxt1", "dxt3", "dxt5"}) {
        bool ok = false;
        const auto image = velamo_test::decode(velamo_test::fixtureBytes(std::string("image/dds/") + name + ".dds"), &ok);
        ASSERT_TRUE(ok) << name;
        ASSERT_EQ(image->getNumberOfMipmaps(), 7) << name;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        int width = image->getWidth();
        int height = image->getHeight();
        for (int level = 0; level < image->getNumberOfMipmaps(); ++level) {
            // GL reports an error when the byte count does not fit the format and the given size,
            // so width and height must follow the level exactly.
            const velamo::_MipmapInfo& info = image->getMipmaps()[level];
            glCompressedTexImage2D(GL_TEXTURE_2D, level, glFormatOf(image->getRenderFormat()), width, height, 0,
                                   info.len, info.address);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << name << " level " << level;
            // Sides halve rounding down but stop at 1, as GL expects of a mipmap chain; without
            // the floor the short side of an oblong image would reach 0.
            width = std::max(width / 2, 1);
            height = std::max(height / 2, 1);
        }
        // Index 6 exists because the count of 7 was asserted above. The last level must end
        // exactly where the data ends, with no bytes left over.
        const velamo::_MipmapInfo& last = image->getMipmaps()[6];
        EXPECT_EQ(last.offset + last.len, image->getDataLen()) << name;
        glDeleteTextures(1, &texture);
    }
}

} // namespace
