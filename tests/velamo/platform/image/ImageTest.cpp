/*
 * Covers the parts of image loading that do not belong to one file format: recognising signatures,
 * the pixel format table, the replacement of formats the GPU lacks, unwrapping gzip, raw pixels,
 * premultiplying and the decode limits. Inputs are short byte lists, fixture files or data
 * compressed on the spot, and results are read from the image and the captured log. Some tests
 * change process-wide settings and put them back, so that the others see the defaults.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include "base/ZipUtils.h"
#include "platform/FileUtils.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <cstring>
#include <ostream>

namespace {

using velamo::Image;
using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using Format = velamo::Image::Format;
using PixelFormat = velamo::Image::PixelFormat;
using Capability = velamo::Configuration::Capability;

// Pads the head with zeros up to the length, or cuts it when the length is shorter, as in the
// 15-byte PKM case.
Bytes withTail(const Bytes& head, size_t length) {
    Bytes bytes(length, 0);
    std::memcpy(bytes.data(), head.data(), std::min(head.size(), length));
    return bytes;
}

Bytes gzipped(const Bytes& plain) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the settings, so it is asked for after the init call. A buffer of that
    // size lets one Z_FINISH call complete the stream, and the vector is cut to the real length
    // afterwards.
    Bytes out(deflateBound(&stream, uLong(plain.size())));
    stream.next_in = const_cast<Bytes::value_type*>(plain.data());
    stream.avail_in = uInt(plain.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct DetectionCase {
    const char* name;
    Bytes bytes;
    Format expected;
};
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class FormatDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(FormatDetection, LooksOnlyAtTheSignatureWithinTheLength) {
    velamo_test::ImagePtr image = velamo_test::newImage();
    EXPECT_EQ(image->detectFormat(GetParam().bytes.data(), int64_t(GetParam().bytes.size())), GetParam().expected);
}

const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The four 9s fill the RIFF size field. It matches neither test length, so detection cannot depend
// on it.
const Bytes kRiffWebp = {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P'};
// A complete 16-byte PKM header. Its big-endian sizes are 64x64 as stored and 61x62 as shown,
// since ETC blocks round sides up to a multiple of four.
const Bytes kPkm10 = {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, 64, 0, 64, 0, 61, 0, 62};

// The tag covers bytes 44 to 47, so the length must be at least 48. Lengths 51 and 52 both hold
// the whole tag and differ only in whether the 52-byte header is complete.
Bytes pvr2Tagged(size_t length) {
    Bytes bytes(length, 0);
    std::memcpy(bytes.data() + 44, "PVR!", 4);
    return bytes;
}

// Cases come in pairs around the minimum lengths, which can exceed the signature: JPEG compares
// two bytes but needs five, and PNG needs a ninth byte after its eight. DDS is accepted with four
// bytes, of which the last is not compared. TIFF stores 42 in the byte order its first letters
// announce, so II followed by 00 2A is refused.
INSTANTIATE_TEST_SUITE_P(
    Signatures, FormatDetection,
    ::testing::Values(DetectionCase{"PngNeedsMoreThanEightBytes", kPngSignature, Format::UNKNOWN},
                      DetectionCase{"PngOfNineBytes", withTail(kPngSignature, 9), Format::PNG},
                      DetectionCase{"JpegOfFourBytes", {0xFF, 0xD8, 0, 0}, Format::UNKNOWN},
                      DetectionCase{"JpegOfFiveBytes", {0xFF, 0xD8, 0, 0, 0}, Format::JPG},
                      DetectionCase{"TiffMotorola", {'M', 'M', 0x00, 0x2A, 0}, Format::TIFF},
                      DetectionCase{"TiffIntel", {'I', 'I', 0x2A, 0x00, 0}, Format::TIFF},
                      DetectionCase{"TiffIntelWrongOrder", {'I', 'I', 0x00, 0x2A, 0}, Format::UNKNOWN},
                      DetectionCase{"WebpOfTwelveBytes", kRiffWebp, Format::UNKNOWN},
                      DetectionCase{"WebpOfThirteenBytes", withTail(kRiffWebp, 13), Format::WEBP},
                      DetectionCase{"PvrTagNeeds52Bytes", pvr2Tagged(51), Format::UNKNOWN},
                      DetectionCase{"PvrTagged", pvr2Tagged(52), Format::PVR},
                      DetectionCase{"PvrVersion3", withTail({'P', 'V', 'R', 3}, 52), Format::PVR},
                      DetectionCase{"Pkm10Of15Bytes", withTail(kPkm10, 15), Format::UNKNOWN},
                      DetectionCase{"Pkm10", kPkm10, Format::ETC},
                      DetectionCase{"Pkm20", {'P', 'K', 'M', ' ', '2', '0', 0, 1, 0, 8, 0, 8, 0, 8, 0, 8}, Format::ETC2},
                      DetectionCase{"DdsFourthByteIgnored", {'D', 'D', 'S', 'X'}, Format::S3TC},
                      DetectionCase{"Nothing", {1, 2, 3, 4, 5, 6}, Format::UNKNOWN}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

struct RowCase {
    PixelFormat format;
    uint32_t internalFormat;
    uint32_t glFormat;
    uint32_t type;
    int bpp;
    bool compressed;
    bool alpha;
};

TEST(PixelFormatTable, HoldsExactlyTheFifteenUploadableFormats) {
    // These are OpenGL constants. Compressed uploads pass only an internal format, so the format
    // and type columns hold 0xFFFFFFFF there. Bits per pixel follow from the block size: ETC2_RGBA
    // packs 4x4 pixels into 16 bytes, which gives 128 / 16 = 8.
    const RowCase rows[] = {
        {PixelFormat::BGRA8888, 0x80E1, 0x80E1, 0x1401, 32, false, true},
        {PixelFormat::RGBA8888, 0x1908, 0x1908, 0x1401, 32, false, true},
        {PixelFormat::RGBA4444, 0x1908, 0x1908, 0x8033, 16, false, true},
        {PixelFormat::RGB5A1, 0x1908, 0x1908, 0x8034, 16, false, true},
        {PixelFormat::RGB565, 0x1907, 0x1907, 0x8363, 16, false, false},
        {PixelFormat::RGB888, 0x1907, 0x1907, 0x1401, 24, false, false},
        {PixelFormat::A8, 0x1906, 0x1906, 0x1401, 8, false, false},
        {PixelFormat::I8, 0x1909, 0x1909, 0x1401, 8, false, false},
        {PixelFormat::AI88, 0x190A, 0x190A, 0x1401, 16, false, true},
        {PixelFormat::PVRTC2, 0x8C01, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, false},
        {PixelFormat::PVRTC2A, 0x8C03, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, true},
        {PixelFormat::PVRTC4, 0x8C00, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, false},
        {PixelFormat::PVRTC4A, 0x8C02, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, true},
        {PixelFormat::ETC2_RGB, 0x9274, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, false},
        {PixelFormat::ETC2_RGBA, 0x9278, 0xFFFFFFFF, 0xFFFFFFFF, 8, true, true},
    };
    for (const RowCase& row : rows) {
        const Image::PixelFormatInfo* info = Image::findPixelFormatInfo(row.format);
        // ASSERT ends the test here, because the checks below dereference the pointer.
        ASSERT_NE(info, nullptr) << int(row.format);
        EXPECT_EQ(info->internalFormat, row.internalFormat) << int(row.format);
        EXPECT_EQ(info->format, row.glFormat) << int(row.format);
        EXPECT_EQ(info->type, row.type) << int(row.format);
        EXPECT_EQ(info->bpp, row.bpp) << int(row.format);
        EXPECT_EQ(info->compressed, row.compressed) << int(row.format);
        EXPECT_EQ(info->alpha, row.alpha) << int(row.format);
    }
    // These formats have no row and must answer null, so code that looks up a format has to handle
    // that.
    for (PixelFormat none : {PixelFormat::NONE, PixelFormat::ETC, PixelFormat::S3TC_DXT1, PixelFormat::S3TC_DXT3,
                             PixelFormat::S3TC_DXT5}) {
        EXPECT_EQ(Image::findPixelFormatInfo(none), nullptr) << int(none);
    }
}

// The lookup by format can answer null, but the image's own accessor returns a row in any case,
// here one filled with zeros, so callers need no null check.
TEST(PixelFormatTable, AnImageWithoutARowAnswersZeros) {
    velamo_test::ImagePtr image = velamo_test::newImage();
    EXPECT_EQ(image->getBitPerPixel(), 0);
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_FALSE(image->isCompressed());
    EXPECT_EQ(image->getPixelFormatInfo().internalFormat, 0u);
}

TEST(DevicePixelFormat, ReplacesOnlyWhatTheGpuLacks) {
    EXPECT_EQ(velamo::getDevicePixelFormat(PixelFormat::ETC), PixelFormat::RGB888);
    EXPECT_EQ(velamo::getDevicePixelFormat(PixelFormat::RGB565), PixelFormat::RGB565);
    {
        // The inner scope ends this override before the opposite one is created, so the two never
        // overlap.
        velamo_test::CapabilityOverride noPvrtc(Capability::PVRTC, false);
        EXPECT_EQ(velamo::getDevicePixelFormat(PixelFormat::PVRTC2A), PixelFormat::RGBA8888);
    }
    velamo_test::CapabilityOverride pvrtc(Capability::PVRTC, true);
    EXPECT_EQ(velamo::getDevicePixelFormat(PixelFormat::PVRTC2A), PixelFormat::PVRTC2A);
}

TEST(ImageData, NothingToDecodeFailsSilently) {
    CapturedOutput output;
    velamo_test::ImagePtr image = velamo_test::newImage();
    // A valid address with length 0 checks the length separately from the null pointer case above
    // it.
    const unsigned char byte = 0;
    EXPECT_FALSE(image->initWithImageData(nullptr, 10));
    EXPECT_FALSE(image->initWithImageData(&byte, 0));
    EXPECT_EQ(image->getFileType(), Format::UNKNOWN);
    EXPECT_EQ(output.log(), "");
}

TEST(ImageData, UnknownBytesLogOnceAndFail) {
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(Bytes(40, 0x07), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(output.log(), "Image: unsupported image format!\n");
    EXPECT_EQ(image->getFileType(), Format::UNKNOWN);
}

TEST(ImageData, DamagedDataKeepsTheDetectedType) {
    CapturedOutput output;
    bool ok = true;
    // The first two bytes and a length above four are enough for detection as JPEG, so the failure
    // comes later, in the decoder, and the detected type is kept.
    const auto image = velamo_test::decode({0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x00}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getFileType(), Format::JPG);
    EXPECT_THAT(output.log(), ::testing::StartsWith("jpeg error: "));
}

TEST(ImageData, GzipWrappedPngDecodesAsPngAndLeavesTheCallersBytes) {
    const Bytes plain = velamo_test::fixtureBytes("image/png/rgba8.png");
    Bytes wrapped = gzipped(plain);
    // Unwrapping must not write into the input, so a copy taken beforehand is compared at the end.
    const Bytes before = wrapped;
    bool ok = false;
    const auto image = velamo_test::decode(wrapped, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getFileType(), Format::PNG);
    EXPECT_EQ(velamo_test::pixelsOf(*image), velamo_test::fixtureBytes("image/png/rgba8.raw"));
    EXPECT_EQ(wrapped, before);
}

TEST(ImageData, BrokenGzipFailsWithTheInflateMessage) {
    CapturedOutput output;
    Bytes wrapped = gzipped(velamo_test::fixtureBytes("image/png/rgba8.png"));
    // Half of the file keeps the gzip header, so it is still recognised as gzip, but the stream
    // ends too early and inflating fails.
    wrapped.resize(wrapped.size() / 2);
    bool ok = true;
    velamo_test::decode(wrapped, &ok);
    EXPECT_FALSE(ok);
    EXPECT_THAT(output.log(), ::testing::HasSubstr("ZipUtils: "));
}

TEST(ImageFile, ReadsThroughFileUtilsAndKeepsThePathAsGiven) {
    const std::string path = velamo_test::fixture("image/png/rgb8.png");
    velamo_test::ImagePtr image = velamo_test::newImage();
    ASSERT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getFilePath(), path);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);

    velamo_test::ImagePtr missing = velamo_test::newImage();
    CapturedOutput output;
    EXPECT_FALSE(missing->initWithImageFile(path + ".missing"));
    // The path is recorded even when loading fails, so a caller can still tell which file was
    // meant.
    EXPECT_EQ(missing->getFilePath(), path + ".missing");
}

TEST(RawData, CopiesWidthTimesHeightRgbaPixels) {
    Bytes pixels(24);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The largest value is 23 * 7 = 161, so nothing wraps and all 24 bytes differ, which
        // exposes a swapped or shifted copy.
        pixels[i] = uint8_t(i * 7);
    }
    velamo_test::ImagePtr image = velamo_test::newImage();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), int64_t(pixels.size()), 2, 3, 8, true));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(image->getDataLen(), 24);
    EXPECT_EQ(velamo_test::pixelsOf(*image), pixels);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(image->getFileType(), Format::UNKNOWN);
}

TEST(RawData, RefusesAnEmptySizeOrTooFewBytes) {
    const Bytes pixels(24, 1);
    struct Case {
        int width;
        int height;
        int64_t length;
    };
    // Two cases pass a check made only on the product: -2 * -3 is 6, which asks for exactly the 24
    // bytes given, and 65536 * 65536 wraps to 0 in 32 bits, which would ask for none. Another is
    // one byte short. After a refusal the image must look untouched.
    for (const Case& c : {Case{0, 3, 24}, Case{2, 0, 24}, Case{-2, -3, 24}, Case{2, 3, 23},
                          Case{65536, 65536, 24}}) {
        CapturedOutput output;
        velamo_test::ImagePtr image = velamo_test::newImage();
        EXPECT_FALSE(image->initWithRawData(pixels.data(), c.length, c.width, c.height, 8, false))
            << c.width << "x" << c.height << " from " << c.length;
        EXPECT_EQ(image->getData(), nullptr);
        EXPECT_EQ(image->getWidth(), 0);
    }
}

TEST(Premultiply, ScalesColourByAlphaOnlyWhileEnabled) {
    const Bytes pixel = {200, 100, 50, 127};
    velamo_test::ImagePtr image = velamo_test::newImage();
    ASSERT_TRUE(image->initWithRawData(pixel.data(), 4, 1, 1, 8, false));
    // Premultiplying is switched off by default, so this call must change neither the pixels nor
    // the flag.
    image->premultipliedAlpha();
    EXPECT_EQ(velamo_test::pixelsOf(*image), pixel);
    EXPECT_FALSE(image->hasPremultipliedAlpha());

    // The switch is static and shared by the whole process, so it is turned off again straight
    // after the call.
    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = true;
    image->premultipliedAlpha();
    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = false;
    // Exact scaling gives 200 * 127 / 255 = 99.6, 49.8 and 24.9, so cutting off the fraction would
    // give values one too low. Alpha itself stays 127.
    EXPECT_EQ(velamo_test::pixelsOf(*image), (Bytes{100, 50, 25, 127}));
    EXPECT_TRUE(image->hasPremultipliedAlpha());
}

TEST(DecodeLimits, FollowTheGpuUnlessSet) {
    const velamo::ValueMap& info = velamo::Configuration::getInstance()->getInfo();
    const auto probed = info.find("gl.max_texture_size");
    // Without a probed texture size, or with one that is not positive, the built-in side limit
    // applies. The byte limit does not depend on the GPU.
    const int gpu = probed != info.end() && probed->second.asInt() > 0 ? probed->second.asInt() : Image::kDefaultMaxSide;
    EXPECT_EQ(Image::getMaxDecodeSide(), gpu);
    EXPECT_EQ(Image::getMaxDecodeBytes(), Image::kDefaultMaxBytes);
    {
        // Once this object's scope ends, the side limit has to follow the GPU again, which the
        // last check confirms.
        velamo_test::DecodeLimits limits(100, 1000);
        EXPECT_EQ(Image::getMaxDecodeSide(), 100);
        EXPECT_EQ(Image::getMaxDecodeBytes(), 1000);
    }
    EXPECT_EQ(Image::getMaxDecodeSide(), gpu);
}

} // namespace
