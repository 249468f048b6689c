/*
 * Draws into small bitmaps held in memory and reads single pixels back, to check how the context
 * fills, strokes, writes text, saves state and treats bad input. The fixture owns the pixel bytes
 * and the context that draws into them, so a test calls make first, then sets colours and draws,
 * then asks for pixels. Reading a pixel flushes the context, so tests need no flush of their own.
 * Since the bitmap starts as zeros, a nonzero word means that something was drawn there.
 */
#include "shim/coregraphics/BitmapContext.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/Path.h"
#include "shim/coregraphics/TextLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using shim::BitmapContext;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
const shim::Color kRed{1, 0, 0, 1};
const shim::Color kBlue{0, 0, 1, 1};

class Bitmap : public testing::Test {
protected:
    // Starts over with a transparent bitmap of four bytes per pixel. The context is given the
    // vector's raw pointer, so after this _pixels must not be resized without creating a new
    // context.
    void make(int width, int height) {
        _width = width;
        _pixels.assign(static_cast<size_t>(width * height * 4), 0);
        _context = BitmapContext::create(_pixels.data(), width, height);
        ASSERT_TRUE(_context);
    }

    // 0xAARRGGBB, premultiplied.
    uint32_t pixel(int x, int y) {
        // Drawing may still be pending in the context, so the bytes are read only after a flush.
        _context->flush();
        uint32_t word;
        // Rows follow each other without padding: in a bitmap 4 wide, pixel (1, 2) starts at byte
        // (2 * 4 + 1) * 4 = 36. Copying avoids reading the byte buffer through a pointer of
        // another type.
        std::memcpy(&word, &_pixels[static_cast<size_t>((y * _width + x) * 4)], 4);
        return word;
    }

    // One nonzero pixel is enough, even a faint one from antialiasing, so a false result means the
    // row is entirely untouched.
    bool rowTouched(int y) {
        for (int x = 0; x < _width; ++x) {
            if (pixel(x, y) != 0) {
                return true;
            }
        }
        return false;
    }

    int _width = 0;
    std::vector<unsigned char> _pixels;
    // Declared after _pixels so that it is destroyed first, while the buffer it draws into still
    // exists.
    std::unique_ptr<BitmapContext> _context;
};

TEST_F(Bitmap, FillRectBlendsPremultipliedColourOverWhatIsThere) {
    make(4, 4);
    _context->setFillColor(kBlue);
    _context->fillRect({{0, 0}, {4, 4}});
    _context->setFillColor({1, 0, 0, 0.5});
    // Covers pixels 1 and 2 in both directions, so (0, 0) keeps the plain blue. Half red over
    // opaque blue gives red 0.5 * 255, about 128, and leaves blue 255 - 128 = 127; the tolerance
    // of 1 allows for rounding.
    _context->fillRect({{1, 1}, {2, 2}});
    EXPECT_EQ(pixel(0, 0), 0xff0000ffu);
    const uint32_t blended = pixel(1, 1);
    EXPECT_EQ(blended >> 24, 0xffu);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xff), 128, 1);
    EXPECT_NEAR(static_cast<int>(blended & 0xff), 127, 1);
}

// A browser keeps round(alpha × 255) and each colour premultiplied by that alpha byte, rounded;
// Cairo alone would truncate both (76 and 3 for the first case).
TEST_F(Bitmap, TranslucentColoursKeepTheBytesABrowserKeeps) {
    struct Case {
        shim::Color colour;
        uint32_t expected;
    };
    // In the first case alpha 0.3 * 255 = 76.5 becomes 77 (0x4d), and red 12 * 77 / 255 = 3.6
    // becomes 4. Alpha 0.001 rounds to 0, so nothing remains. In the last case the components are
    // bounded first: NaN and -1 count as 0 and 2 counts as 1, which leaves green equal to the
    // alpha byte 0x80.
    const Case cases[] = {
        {{12 / 255.0, 34 / 255.0, 56 / 255.0, 0.3}, 0x4d040a11u},
        {{1, 1, 1, 0.01}, 0x03030303u},
        {{200 / 255.0, 100 / 255.0, 50 / 255.0, 0.75}, 0xbf964b25u},
        {{1 / 255.0, 2 / 255.0, 3 / 255.0, 0.6}, 0x99010102u},
        {{0.5, 0.25, 1, 1}, 0xff8040ffu},
        {{1, 1, 1, 0.001}, 0u},
        {{kNaN, 2, -1, 0.5}, 0x80008000u},
    };
    for (const Case& c : cases) {
        // A new transparent pixel for each case, or the translucent colour would blend with the
        // one before.
        make(1, 1);
        _context->setFillColor(c.colour);
        _context->fillRect({{0, 0}, {1, 1}});
        EXPECT_EQ(pixel(0, 0), c.expected) << std::hex << c.expected;
    }
}

TEST_F(Bitmap, RestoreWithoutSaveIsIgnoredAndDrawingGoesOn) {
    make(4, 4);
    // With nothing saved, restore reports false and the context must stay usable for the steps
    // below.
    EXPECT_FALSE(_context->restoreGState());
    _context->setFillColor(kRed);
    _context->saveGState();
    _context->setFillColor(kBlue);
    EXPECT_EQ(_context->gStateDepth(), 1);
    EXPECT_TRUE(_context->restoreGState());
    // The single save has been used up by the restore above, so this one fails too and must leave
    // the red fill in place.
    EXPECT_FALSE(_context->restoreGState());
    _context->fillRect({{0, 0}, {1, 1}});
    EXPECT_EQ(pixel(0, 0), 0xffff0000u) << "the restored fill colour, drawn";
}

TEST_F(Bitmap, RectanglesThatAreNotFiniteAreSkippedAndFarOnesClipped) {
    make(4, 4);
    _context->setFillColor(kRed);
    // A NaN origin and an infinite width each make the whole rectangle disappear; neither is cut
    // down to the part that would fit.
    _context->fillRect({{kNaN, 0}, {2, 2}});
    _context->fillRect({{0, 0}, {kInfinity, 2}});
    EXPECT_EQ(pixel(0, 0), 0u);
    // This one is finite and runs from -1e30 to 1e30, so it must fill the bitmap from corner to
    // corner instead of overflowing on the way to pixel coordinates.
    _context->fillRect({{-1e30, -1e30}, {2e30, 2e30}});
    EXPECT_EQ(pixel(0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(3, 3), 0xffff0000u);
    // Wipes the red, so that the zero expected at (0, 0) below shows that the small blue rectangle
    // stayed within its bounds.
    _context->clear();
    _context->setFillColor(kBlue);
    _context->fillRect({{2, 2}, {1, 1}});
    EXPECT_EQ(pixel(2, 2), 0xff0000ffu);
    EXPECT_EQ(pixel(0, 0), 0u);
}

TEST_F(Bitmap, StrokedPathCoversItsLineWidthAndIgnoresPointsThatAreNotFinite) {
    make(16, 16);
    shim::Path path;
    path.moveTo({0, 8});
    path.lineTo({kNaN, 3});
    path.lineTo({16, 8});
    // The point with the NaN coordinate is dropped when it is added, which leaves the move and one
    // line straight from (0, 8) to (16, 8).
    EXPECT_EQ(path.elements().size(), 2u);
    _context->setStrokeColor(kRed);
    _context->setLineWidth(4);
    _context->strokePath(path);
    // A width of 4 centred on y = 8 spans 6 to 10, which is exactly rows 6 to 9. The edges fall on
    // pixel borders, so rows 5 and 10 get not even a faint trace.
    for (int y = 6; y < 10; ++y) {
        EXPECT_EQ(pixel(8, y), 0xffff0000u) << y;
    }
    EXPECT_FALSE(rowTouched(5));
    EXPECT_FALSE(rowTouched(10));
}

TEST_F(Bitmap, TextSitsOnTheBaselineAnAscenderBelowTheTopLeftCorner) {
    make(64, 64);
    const shim::Font font = shim::Font::systemFont(30.0);
    const shim::TextLine line("H", font);
    const double baseline = 40.0;
    _context->setFillColor(kRed);
    // The point given is the top left corner of the text, so subtracting the ascender puts the
    // baseline at y = 40. Row 39 is then the last one above it, and the stem of the H reaches up
    // past row 20.
    _context->drawText(line, {2, baseline - font.ascender()}, BitmapContext::TextMode::Fill);
    EXPECT_TRUE(rowTouched(39));
    EXPECT_FALSE(rowTouched(40)) << "H has nothing below the baseline";
    EXPECT_TRUE(rowTouched(20));
}

TEST_F(Bitmap, StrokedTextOutlinesGlyphsWithTheStrokeColour) {
    make(64, 64);
    const shim::Font font = shim::Font::systemFont(40.0);
    _context->setFillColor(kBlue);
    _context->setStrokeColor(kRed);
    _context->setLineWidth(1);
    _context->drawText(shim::TextLine("O", font), {4, 4}, BitmapContext::TextMode::Stroke);
    bool red = false;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = pixel(x, y);
            // The background has no blue, so a blue component here could come only from the fill
            // colour, which stroke mode must not use.
            EXPECT_EQ(p & 0xff, 0u) << "no fill colour";
            red = red || ((p >> 16) & 0xff) > 0;
        }
    }
    EXPECT_TRUE(red);
}

TEST(BitmapContext, RefusesBitmapsItCannotDrawInto) {
    // Sixteen bytes hold exactly the 2 by 2 bitmap accepted at the end. The refusals cover a null
    // buffer, a zero side, a negative side and a side one past the limit.
    std::vector<unsigned char> pixels(16);
    EXPECT_FALSE(BitmapContext::create(nullptr, 2, 2));
    EXPECT_FALSE(BitmapContext::create(pixels.data(), 0, 1));
    EXPECT_FALSE(BitmapContext::create(pixels.data(), 1, -1));
    EXPECT_FALSE(BitmapContext::create(pixels.data(), BitmapContext::kLargestSide + 1, 1));
    EXPECT_TRUE(BitmapContext::create(pixels.data(), 2, 2));
}

} // namespace
