/*
 * Tests PNG decoding in two ways. A matrix of fixtures covers colour types and depths, comparing
 * pixels and layout with stored raw files. For other sizes and for broken data, a small writer
 * assembles a PNG in memory from a header, one compressed data chunk and an end chunk, in that
 * order. The limit tests give headers whose size far exceeds the pixel data supplied, so the
 * header alone has to cause the refusal.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <string>
#include <ostream>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using PixelFormat = velamo::Image::PixelFormat;

struct PngCase {
    std::string name;
    PixelFormat format;
};
// Prints the case name in failure messages; it must share the namespace of PngCase to be found.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngMatrix : public ::testing::TestWithParam<PngCase> {};

// Every colour type and depth, with and without tRNS, plain and interlaced, against pypng's pixels.
TEST_P(PngMatrix, DecodesToPypngsPixelsInTheExpectedLayout) {
    for (const char* interlace : {"", "_interlaced"}) {
        const std::string name = "image/png/" + GetParam().name + interlace;
        bool ok = false;
        const auto image = velamo_test::decode(velamo_test::fixtureBytes(name + ".png"), &ok);
        ASSERT_TRUE(ok) << name;
        EXPECT_EQ(image->getWidth(), 7) << name;
        EXPECT_EQ(image->getHeight(), 5) << name;
        EXPECT_EQ(image->getRenderFormat(), GetParam().format) << name;
        EXPECT_FALSE(image->hasPremultipliedAlpha()) << name;
        EXPECT_EQ(image->getNumberOfMipmaps(), 0) << name;
        // The byte comparison also fixes the sample size: depths below 8 are expanded and 16 is
        // reduced to one byte per sample.
        EXPECT_EQ(velamo_test::pixelsOf(*image), velamo_test::fixtureBytes(name + ".raw")) << name;
    }
}

// Builds 26 cases, each of which the test runs plain and interlaced, so 52 files. A tRNS chunk
// adds an alpha channel to the expected format: I8 becomes AI88 and RGB888 becomes RGBA8888.
std::vector<PngCase> pngCases() {
    std::vector<PngCase> cases;
    for (int depth : {1, 2, 4, 8, 16}) {
        cases.push_back({"grey" + std::to_string(depth), PixelFormat::I8});
        cases.push_back({"grey" + std::to_string(depth) + "_trns", PixelFormat::AI88});
    }
    // Palette images stop at depth 8, and the loop after this one starts there, because PNG
    // defines no other depths for these colour types.
    for (int depth : {1, 2, 4, 8}) {
        cases.push_back({"palette" + std::to_string(depth), PixelFormat::RGB888});
        cases.push_back({"palette" + std::to_string(depth) + "_trns", PixelFormat::RGBA8888});
    }
    for (int depth : {8, 16}) {
        cases.push_back({"rgb" + std::to_string(depth), PixelFormat::RGB888});
        cases.push_back({"rgb" + std::to_string(depth) + "_trns", PixelFormat::RGBA8888});
        cases.push_back({"greyalpha" + std::to_string(depth), PixelFormat::AI88});
        cases.push_back({"rgba" + std::to_string(depth), PixelFormat::RGBA8888});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngMatrix, ::testing::ValuesIn(pngCases()),
                         [](const ::testing::TestParamInfo<PngCase>& info) { return info.param.name; });

// A PNG written here: the test needs sizes no fixture should carry.
class PngWriter {
public:
    PngWriter(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
        // The fixed PNG signature, which has to come before the first chunk.
        _bytes = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        // The last three bytes stay zero: standard compression, standard filtering and no
        // interlacing.
        Bytes ihdr(13, 0);
        velamo_test::putBE32(ihdr, 0, width);
        velamo_test::putBE32(ihdr, 4, height);
        ihdr[8] = depth;
        ihdr[9] = colourType;
        chunk("IHDR", ihdr);
    }

    // Takes the rows unpacked, each led by its filter byte, and stores them as one complete zlib
    // stream. Call it once, before end(), as a second call would start another stream.
    PngWriter& idat(const Bytes& raw) {
        // Room for the worst case; compress2 then overwrites size with the real length, and the
        // buffer is cut to it.
        uLongf size = compressBound(uLong(raw.size()));
        Bytes packed(size);
        EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
        packed.resize(size);
        chunk("IDAT", packed);
        return *this;
    }

    Bytes end() {
        chunk("IEND", {});
        return _bytes;
    }

private:
    // Appends length, type, data and checksum. The length counts the data alone, while the
    // checksum covers type and data but not the length.
    void chunk(const char* type, const Bytes& data) {
        Bytes header(8, 0);
        velamo_test::putBE32(header, 0, uint32_t(data.size()));
        std::copy(type, type + 4, header.begin() + 4);
        _bytes.insert(_bytes.end(), header.begin(), header.end());
        _bytes.insert(_bytes.end(), data.begin(), data.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // zlib returns its starting value when given a null buffer, which an empty vector may hand
        // over. IEND has no data, so without this test the checksum of its type could be lost.
        if (!data.empty()) {
            crc = crc32(crc, data.data(), uInt(data.size()));
        }
        Bytes tail(4, 0);
        velamo_test::putBE32(tail, 0, uint32_t(crc));
        _bytes.insert(_bytes.end(), tail.begin(), tail.end());
    }

    Bytes _bytes;
};

TEST(Png, TallImageDecodesEveryRow) {
    const uint32_t rows = 8000;
    Bytes raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        // Each row is a zero filter byte and one grey sample. The value wraps at 256, so row 1234
        // holds 16042 % 256 = 170, and neighbouring rows differ, which would reveal a shift by one
        // row.
        raw.push_back(uint8_t(y * 13));
    }
    bool ok = false;
    const auto image = velamo_test::decode(PngWriter(1, rows, 8, 0).idat(raw).end(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(image->getDataLen(), int64_t(rows));
    EXPECT_EQ(image->getData()[rows - 1], uint8_t((rows - 1) * 13));
    EXPECT_EQ(image->getData()[1234], uint8_t(1234 * 13));
}

TEST(Png, CutOffImageDataFailsThroughTheReadHook) {
    Bytes bytes = velamo_test::fixtureBytes("image/png/rgba8.png");
    // The end chunk takes 12 of these 30 bytes, so the cut reaches into the chunk before it and
    // the decoder asks for more than is left.
    bytes.resize(bytes.size() - 30);
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("pngReaderCallback failed"));
}

// A row takes one filter byte and four samples, so ten bytes make two rows. The chunks themselves
// are complete, so the reads succeed and it is the zlib stream that runs out.
TEST(Png, ImageDataThatStopsShortFails) {
    CapturedOutput output;
    bool ok = true;
    // Two of the four rows.
    velamo_test::decode(PngWriter(4, 4, 8, 0).idat(Bytes(10, 0)).end(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Not enough image data"));
}

TEST(Png, SidesBeyondTheLimitFailBeforeAnyPixelIsRead) {
    velamo_test::DecodeLimits limits(64, velamo::Image::kDefaultMaxBytes);
    // Either side alone at 65 exceeds the limit of 64, and the last size exceeds it on both. Eight
    // data bytes would not fill even one of the 65-pixel rows.
    for (auto size : {std::pair<uint32_t, uint32_t>{65, 1}, {1, 65}, {100000, 100000}}) {
        CapturedOutput output;
        bool ok = true;
        const auto image = velamo_test::decode(PngWriter(size.first, size.second, 8, 6).idat(Bytes(8, 0)).end(), &ok);
        EXPECT_FALSE(ok) << size.first << "x" << size.second;
        EXPECT_EQ(image->getData(), nullptr);
        EXPECT_THAT(output.errors(), ::testing::HasSubstr("exceeds user limit"));
    }
}

// 10000 x 10000 RGBA is 400 MB from a few hundred bytes of header and zlib data.
TEST(Png, DecompressionBombBeyondTheByteLimitFails) {
    // Sides of 10000 pass the limit of 16384, which leaves the byte limit to refuse the image:
    // 400000000 is more than 268435456.
    velamo_test::DecodeLimits limits(16384, velamo::Image::kDefaultMaxBytes);
    CapturedOutput output;
    bool ok = true;
    // 40001 bytes are one filter byte and 10000 pixels of four bytes, a single row out of the
    // 10000 claimed.
    const auto image = velamo_test::decode(PngWriter(10000, 10000, 8, 6).idat(Bytes(40001, 0)).end(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_THAT(output.log(), ::testing::HasSubstr("pixels need more than 268435456 bytes"));
}

} // namespace
