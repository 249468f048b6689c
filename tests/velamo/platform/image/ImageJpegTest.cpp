/*
 * Tests JPEG decoding against reference pixels and against damaged or oversized input. Good
 * fixtures must match a Netpbm file sample for sample. The failure tests cut, patch or limit a
 * file, then check that decode reports failure, and several also check the logged message or that
 * no pixel data is kept. The output capture has to exist before the decode whose messages it
 * collects.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

namespace {

using velamo_test::Bytes;
using velamo_test::CapturedOutput;
using PixelFormat = velamo::Image::PixelFormat;

class JpegFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(JpegFixture, DecodesByteForByteAsDjpeg) {
    const std::string name = "image/jpeg/" + GetParam();
    bool ok = false;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes(name + ".jpg"), &ok);
    ASSERT_TRUE(ok);
    const velamo_test::Netpbm reference = velamo_test::readNetpbm(name + ".pnm");
    EXPECT_EQ(image->getWidth(), reference.width);
    EXPECT_EQ(image->getHeight(), reference.height);
    // One sample per pixel in the reference means a grey image, which must stay single-channel and
    // not be widened to RGB.
    EXPECT_EQ(image->getRenderFormat(), reference.depth == 1 ? PixelFormat::I8 : PixelFormat::RGB888);
    EXPECT_EQ(image->getDataLen(), int64_t(reference.width) * reference.height * reference.depth);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pixel arrays.
    EXPECT_TRUE(velamo_test::pixelsOf(*image) == reference.samples);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegFixture, ::testing::Values("s420", "s422", "s444", "progressive", "grey"));

// Data that ends before the last scanline fails, whether the file itself ends early or a marker
// cuts the scan short (an 8x8 file patched to claim 8192x8192: the library would fill the rest
// with grey and call it a success).
TEST(Jpeg, DataEndingBeforeTheLastScanlineFails) {
    // The expected message tells the two endings apart; in both cases the partly decoded picture
    // must be dropped.
    const struct {
        const char* file;
        const char* log;
    } cases[] = {
        {"image/jpeg/truncated.jpg", "jpeg error: Premature end of JPEG file\n"},
        {"image/jpeg/short_scan.jpg", "jpeg error: Corrupt JPEG data: premature end of data segment\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput output;
        bool ok = true;
        const auto image = velamo_test::decode(velamo_test::fixtureBytes(c.file), &ok);
        EXPECT_FALSE(ok) << c.file;
        EXPECT_EQ(output.log(), c.log);
        EXPECT_EQ(image->getData(), nullptr) << c.file;
        EXPECT_EQ(image->getDataLen(), 0) << c.file;
    }
}

TEST(Jpeg, EveryCutOfAProgressiveFileFails) {
    const Bytes whole = velamo_test::fixtureBytes("image/jpeg/progressive.jpg");
    // Starts just after the two-byte start marker and stops before a cut that would remove only
    // the two-byte end marker, since all scan data would still be there. The step of 97 samples
    // the file instead of trying every length.
    for (size_t length = 2; length + 2 < whole.size(); length += 97) {
        CapturedOutput output;
        bool ok = true;
        velamo_test::decode(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length)), &ok);
        EXPECT_FALSE(ok) << length;
    }
}

TEST(Jpeg, SmallFileClaimingAHugeFrameFailsBeforeDecoding) {
    CapturedOutput output;
    bool ok = true;
    const auto image = velamo_test::decode(velamo_test::fixtureBytes("image/jpeg/huge_sof.jpg"), &ok);
    EXPECT_FALSE(ok);
    // The log names the claimed size, which shows that the frame header was read and the refusal
    // rests on it.
    EXPECT_THAT(output.log(), ::testing::HasSubstr("60000x60000"));
    EXPECT_EQ(image->getData(), nullptr);
}

TEST(Jpeg, FrameWithinTheSidesButBeyondTheBytesFails) {
    // The 37 x 23 image passes the side limit of 64 but needs 2553 bytes, one more than the 2552
    // allowed, so only the byte limit can refuse it.
    velamo_test::DecodeLimits limits(64, 37 * 23 * 3 - 1);
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(velamo_test::fixtureBytes("image/jpeg/s444.jpg"), &ok);
    EXPECT_FALSE(ok);
}

TEST(Jpeg, RejectedDataLogsOneLibraryLine) {
    Bytes bytes = velamo_test::fixtureBytes("image/jpeg/s420.jpg");
    // Break the SOF0 marker's component count.
    const unsigned char marker[] = {0xFF, 0xC0};
    const auto sof = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, bytes.end());
    // Counted from the 0xFF: two marker bytes, two of length, one of precision, two each for
    // height and width, then the component count at index 9.
    sof[9] = 0;
    CapturedOutput output;
    bool ok = true;
    velamo_test::decode(bytes, &ok);
    EXPECT_FALSE(ok);
    // MatchesRegex has to match the whole text, so a second line or an empty message would fail.
    EXPECT_THAT(output.log(), ::testing::MatchesRegex("jpeg error: [^\n]+\n"));
}

} // namespace
