/*
 * Tests WebP decoding against reference pixels from dwebp, then checks that an image over the size
 * limit and a truncated file both fail without leaving pixel data. The comparison follows the
 * decoder's two output forms: RGB for an opaque image and premultiplied RGBA for one with alpha.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <cstdlib>
#include <string>
#include <ostream>

namespace {

using velamo_test::Bytes;
using PixelFormat = velamo::Image::PixelFormat;

// The name selects both the .webp file and its .pam reference; alpha decides the expected format,
// premultiplication and channel count.
struct WebpCase {
    const char* name;
    bool alpha;
};
void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }

class WebpFixture : public ::testing::TestWithParam<WebpCase> {};

// dwebp gives straight RGBA; with alpha the decoder gives it premultiplied (rounding may differ by 1).
TEST_P(WebpFixture, DecodesToDwebpsPixels) {
    const std::string name = std::string("image/webp/") + GetParam().name;
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes(name + ".webp"), &ok);
    ASSERT_TRUE(ok);
    const velamo_test::Netpbm reference = velamo_test::readNetpbm(name + ".pam");
    // The loop below steps through the reference four samples at a time, even for an opaque image.
    ASSERT_EQ(reference.depth, 4);
    EXPECT_EQ(image->getWidth(), reference.width);
    EXPECT_EQ(image->getHeight(), reference.height);
    const bool alpha = GetParam().alpha;
    EXPECT_EQ(image->getRenderFormat(), alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888);
    EXPECT_EQ(image->hasPremultipliedAlpha(), alpha);
    const int channels = alpha ? 4 : 3;
    // Has to stop the test on a mismatch, because the loop reads the image through a bare pointer
    // for this many bytes.
    ASSERT_EQ(image->getDataLen(), int64_t(reference.width) * reference.height * channels);

    int worst = 0;
    for (int i = 0; i < reference.width * reference.height; ++i) {
        const unsigned char* ref = &reference.samples[size_t(i) * 4];
        const unsigned char* got = image->getData() + size_t(i) * size_t(channels);
        for (int c = 0; c < channels; ++c) {
            // Colour is multiplied by alpha and rounded to the nearest value: 200 at alpha 128
            // gives (25600 + 127) / 255 = 100. Alpha itself, and the colours of an opaque image,
            // are compared unchanged.
            const int expected = alpha && c < 3 ? (ref[c] * ref[3] + 127) / 255 : ref[c];
            worst = std::max(worst, std::abs(got[c] - expected));
        }
    }
    // One check on the largest difference, instead of a failure line for each channel that is off.
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WebpFixture,
                         ::testing::Values(WebpCase{"lossy", false}, WebpCase{"lossy_alpha", true},
                                           WebpCase{"lossless_alpha", true}),
                         [](const ::testing::TestParamInfo<WebpCase>& info) { return std::string(info.param.name); });

TEST(Webp, ImageBeyondTheLimitsFailsBeforeAllocating) {
    velamo_test::DecodeLimits limits(20, velamo::Image::kDefaultMaxBytes);
    velamo_test::CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/webp/lossy.webp"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
}

TEST(Webp, TruncatedDataFailsAndKeepsNoPixels) {
    Bytes bytes = velamo_test::fixtureBytes("image/webp/lossy_alpha.webp");
    // Cuts the end off and leaves the start of the file as it was, so the failure comes from the
    // missing data.
    bytes.resize(bytes.size() - 20);
    bool ok = true;
    const auto image = velamo_test::decode(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(image->getDataLen(), 0) << "no length without data";
}

} // namespace
