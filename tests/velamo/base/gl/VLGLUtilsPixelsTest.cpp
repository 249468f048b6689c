/*
 * Tests the pixel helpers on plain byte arrays: flipping rows top to bottom, scaling colour by
 * alpha, and the combined helper that applies either according to the options stored by
 * vlPixelStorei. No GL context is created, as the work is done in client memory and in the state
 * cache. Those options are shared state, so the test that sets them invalidates the cache both
 * before and after.
 */
#include "base/VLGLUtils.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>
#include <ostream>

namespace {

using namespace velamo;

using Bytes = std::vector<GLubyte>;

// Counts up from 1. The largest image below is 5 × 4 × 5 = 100 bytes, so no value repeats within
// an image and a misplaced byte always shows.
Bytes sequence(size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), 1);
    return bytes;
}

TEST(FlipPixels, ThreeByThreeLuminanceExchangesOnlyTheOuterRows) {
    Bytes image = sequence(9);
    image.push_back(99); // beyond the image: untouched
    // With an odd number of rows the middle one, 4, 5, 6, has no partner and stays.
    flipPixelsYByFormat(image.data(), GL_LUMINANCE, 3, 3, 9);
    EXPECT_EQ(image, (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3, 99}));
}

struct FlipCase {
    GLenum format;
    uint32_t bytesPerPixel;
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << "format 0x" << std::hex << c.format << std::dec << ", " << c.bytesPerPixel << " bytes per pixel"; }

class FlipPixelsFormat : public testing::TestWithParam<FlipCase> {};

TEST_P(FlipPixelsFormat, RowsOfAnyLengthAreExchangedWholeTopToBottom) {
    // Widths 1 to 5 give rows that are and are not a multiple of 4 bytes.
    for (uint32_t width = 1; width <= 5; ++width) {
        const uint32_t rowBytes = width * GetParam().bytesPerPixel;
        // Two rows need one exchange, four need two, and five leave a middle row in place.
        for (uint32_t rows : {2u, 4u, 5u}) {
            const Bytes original = sequence(rowBytes * rows);
            Bytes image = original;
            flipPixelsYByFormat(image.data(), GetParam().format, width, rows, rowBytes * rows);
            for (uint32_t r = 0; r < rows; ++r) {
                // Row r must hold what was row rows - 1 - r: of five rows, row 0 comes from row 4
                // and row 2 from itself.
                const auto from = original.begin() + (rows - 1 - r) * rowBytes;
                EXPECT_TRUE(std::equal(from, from + rowBytes, image.begin() + r * rowBytes))
                    << "width " << width << ", rows " << rows << ", row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FlipPixelsFormat,
                         testing::Values(FlipCase{GL_RGB, 3}, FlipCase{GL_RGBA, 4}, FlipCase{GL_LUMINANCE, 1},
                                         FlipCase{GL_LUMINANCE_ALPHA, 2}));

TEST(FlipPixels, UnflippableFormatIsReportedAndLeftAlone) {
    Bytes image = sequence(4);
    testing::internal::CaptureStdout();
    flipPixelsYByFormat(image.data(), GL_ALPHA, 1, 4, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "flipPixelsYByFormat: format: 0x1906 doesn't support upackFlipY!\n\n");
    EXPECT_EQ(image, sequence(4));
}

TEST(FlipPixels, BufferShorterThanTheImageIsLeftAlone) {
    // One RGBA pixel in each of three rows needs 12 bytes. With 11, no row is moved, not even the
    // complete ones.
    Bytes image = sequence(11);
    flipPixelsYByFormat(image.data(), GL_RGBA, 1, 3, 11);
    EXPECT_EQ(image, sequence(11));
    // A width whose row length overflows 32 bits must not wrap into a small one.
    flipPixelsYByFormat(image.data(), GL_RGBA, 0x40000001u, 2, 11);
    EXPECT_EQ(image, sequence(11));
}

struct PremultiplyCase {
    Bytes pixel;
    Bytes expected;
};
void PrintTo(const PremultiplyCase& c, std::ostream* os) {
    for (size_t i = 0; i < c.pixel.size(); ++i) { *os << (i ? "," : "rgba ") << static_cast<int>(c.pixel[i]); }
}

class PremultiplyRGBA : public testing::TestWithParam<PremultiplyCase> {};

TEST_P(PremultiplyRGBA, ColourIsScaledByAlphaRoundingUp) {
    Bytes pixel = GetParam().pixel;
    // Source and destination are the same buffer, so each pixel's alpha must still be intact when
    // its colours are scaled.
    premultiplyPixels(pixel.data(), pixel.data(), GL_RGBA, 1, 1, 4);
    EXPECT_EQ(pixel, GetParam().expected);
}

// Rounding up keeps faint colours from vanishing: 1 × 1 / 255 still gives 1. Alpha itself is not
// scaled.
INSTANTIATE_TEST_SUITE_P(Pixels, PremultiplyRGBA,
                         testing::Values(PremultiplyCase{{255, 255, 255, 128}, {128, 128, 128, 128}},
                                         PremultiplyCase{{1, 1, 1, 1}, {1, 1, 1, 1}},
                                         PremultiplyCase{{200, 17, 255, 0}, {0, 0, 0, 0}},
                                         PremultiplyCase{{200, 17, 3, 255}, {200, 17, 3, 255}},
                                         // 100 × 3 / 255 = 1.18 rounds up to 2, not to the nearest 1.
                                         PremultiplyCase{{100, 0, 255, 3}, {2, 0, 3, 3}}));

TEST(PremultiplyPixels, TableHoldsTheRoundedUpProductOfEveryPair) {
    const GLubyte* table = premultiplyTable();
    // A second call must return the same table, not a new one.
    ASSERT_EQ(table, premultiplyTable());
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            // Rows are indexed by alpha. Adding 254 before the integer division rounds up: 3 × 100
            // = 300 gives 554 / 255 = 2, while a product of 0 gives 254 / 255 = 0.
            ASSERT_EQ(table[alpha * 256 + colour], (alpha * colour + 254) / 255) << alpha << " " << colour;
        }
    }
}

TEST(PremultiplyPixels, LuminanceAlphaScalesLuminanceAndWritesToTheDestination) {
    const Bytes source = {255, 128, 10, 0, 77, 255};
    // Pairs of luminance and alpha. The destination starts as all 9s, so a byte that was not
    // written, alpha included, would show.
    Bytes destination(6, 9);
    premultiplyPixels(source.data(), destination.data(), GL_LUMINANCE_ALPHA, 3, 1, 6);
    EXPECT_EQ(destination, (Bytes{128, 128, 0, 0, 77, 255}));
}

TEST(PremultiplyPixels, OtherFormatsAndBytesBeyondTheLastWholeRowAreLeftAlone) {
    Bytes rgb = {255, 255, 128, 10};
    // RGB has no alpha to scale by.
    premultiplyPixels(rgb.data(), rgb.data(), GL_RGB, 1, 1, 4);
    EXPECT_EQ(rgb, (Bytes{255, 255, 128, 10}));

    // Two rows of two pixels claimed, one and a half rows given.
    Bytes short_ = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    // Two rows of 8 bytes need 16 and 12 are given, so only the first row is processed. Flipping
    // differs: it refuses the whole image when the buffer is short.
    premultiplyPixels(short_.data(), short_.data(), GL_RGBA, 2, 2, 12);
    EXPECT_EQ(short_, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}));
}

TEST(FlipOrPremultiply, DoesWhatTheOptionsAskAndNothingForNullData) {
    vlInvalidateStateCache();
    Bytes image = {10, 20, 30, 255, 255, 255, 255, 0};
    vlFlipYOrPremultiptyAlphaIfNeeded(GL_RGBA, 1, 2, 8, image.data());
    EXPECT_EQ(image, (Bytes{10, 20, 30, 255, 255, 255, 255, 0}));

    vlPixelStorei(0x9240, 1);
    vlPixelStorei(0x9241, 1);
    vlFlipYOrPremultiptyAlphaIfNeeded(GL_RGBA, 1, 2, 8, nullptr);
    // A negative height read as unsigned would be a huge row count, so it must be turned away
    // before any work, like the null pointer above.
    vlFlipYOrPremultiptyAlphaIfNeeded(GL_RGBA, 1, -2, 8, image.data());
    EXPECT_EQ(image, (Bytes{10, 20, 30, 255, 255, 255, 255, 0}));
    vlFlipYOrPremultiptyAlphaIfNeeded(GL_RGBA, 1, 2, 8, image.data());
    // The pixel with alpha 0 becomes all zeros and moves to the top; the opaque one keeps its
    // colour.
    EXPECT_EQ(image, (Bytes{0, 0, 0, 0, 10, 20, 30, 255}));
    vlInvalidateStateCache();
}

} // namespace
