/*
 * Tests the canvas by drawing on small bitmaps and reading back the pixels it delivers. A
 * Deliveries object attached to a canvas records the bitmaps handed out, so tests can check both
 * the contents and how many deliveries a call causes. Creating or resizing a canvas matters to
 * these counts, since a new canvas owes one blank bitmap before its first drawing. Settings that
 * the public getters do not reflect are read through impl(), and text measurements are compared
 * with Pango used directly.
 */
#include "platform/CanvasRenderingContext2D.h"

#include "CanvasTestSupport.h"
#include "platform/CanvasGradient.h"
#include "platform/apple/CanvasRenderingContext2DImpl.h"
#include "shim/coregraphics/PangoReferenceSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using velamo::CanvasRenderingContext2D;
using velamo_test::blank;
using velamo_test::Deliveries;
using velamo_test::pixelAt;
using velamo_test::Rgba;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives the colour a style text leaves on a blank pixel. The first drawing delivers the blank
// bitmap and then the filled one, hence last().
Rgba filledWith(const std::string& style) {
    CanvasRenderingContext2D canvas(1, 1);
    Deliveries deliveries(canvas);
    canvas.set_fillStyle(style);
    canvas.fillRect(0, 0, 1, 1);
    return pixelAt(deliveries.last(), 1, 0, 0);
}

// The tolerance counts steps of a 0 to 255 component; 0 demands an exact match.
void expectNear(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
    }
}

// Columns [first, last] holding ink in the bitmap, or (-1, -1).
std::pair<int, int> inkColumns(const std::vector<unsigned char>& bitmap, int width, int height) {
    std::pair<int, int> columns{-1, -1};
    // Columns are visited from left to right, so the first one with ink fixes the left edge and
    // every later one moves the right edge. One inked pixel settles a column, which is why the
    // inner loop stops there.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (pixelAt(bitmap, width, x, y)[3] != 0) {
                columns.first = columns.first < 0 ? x : columns.first;
                columns.second = x;
                break;
            }
        }
    }
    return columns;
}

// Searches upwards from the bottom row and returns the first row with ink, or -1 for a bitmap
// without any.
int lowestInkRow(const std::vector<unsigned char>& bitmap, int width, int height) {
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            if (pixelAt(bitmap, width, x, y)[3] != 0) {
                return y;
            }
        }
    }
    return -1;
}

TEST(CanvasRenderingContext2D, ColourTextsFillAsCssReadsThem) {
    struct Case {
        const char* style;
        Rgba rgba;
        int tolerance;
    };
    const Case cases[] = {
        {"#abc", {0xaa, 0xbb, 0xcc, 255}, 0},
        {"#a0b0c0", {0xa0, 0xb0, 0xc0, 255}, 0},
        {"rgb(10, 20, 30)", {10, 20, 30, 255}, 0},
        {"hsl(120, 100%, 50%)", {0, 255, 0, 255}, 0},
        {"orange", {255, 165, 0, 255}, 0},
        // Unreadable colours are opaque black.
        {"garbage", {0, 0, 0, 255}, 0},
        {"#12345", {0, 0, 0, 255}, 0},
        // Translucent colours round-trip through premultiplied pixels: within one step.
        {"rgba(255, 0, 0, 0.5)", {255, 0, 0, 128}, 1},
        {"rgba(160, 176, 192, 0.5)", {160, 176, 192, 128}, 1},
        {"hsla(240, 100%, 50%, 0.25)", {0, 0, 255, 64}, 1},
        {"transparent", {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        expectNear(filledWith(c.style), c.rgba, c.tolerance, c.style);
    }
}

TEST(CanvasRenderingContext2D, DeliveredBytesAreUnpremultipliedUnlessAskedOtherwise) {
    CanvasRenderingContext2D canvas(2, 1);
    Deliveries deliveries(canvas);
    canvas.set_fillStyle("rgba(200, 100, 50, 0.5)");
    canvas.fillRect(0, 0, 1, 1);
    const Rgba straight = pixelAt(deliveries.last(), 2, 0, 0);
    expectNear(straight, {200, 100, 50, 128}, 1, "straight");
    EXPECT_EQ(pixelAt(deliveries.last(), 2, 1, 0), (Rgba{0, 0, 0, 0}));

    // The flag affects how a bitmap is delivered, including pixels drawn before it was set: pixel
    // 0 is not drawn again, yet it now arrives as about (100, 50, 25, 128).
    canvas.setPremultiply(true);
    canvas.fillRect(1, 0, 1, 1);
    const Rgba premultiplied = pixelAt(deliveries.last(), 2, 0, 0);
    expectNear(premultiplied, {100, 50, 25, 128}, 1, "premultiplied");
    EXPECT_EQ(pixelAt(deliveries.last(), 2, 1, 0), premultiplied);
    for (int i = 0; i < 3; ++i) {
        // Ties the two forms together exactly, with integer division that rounds down. A
        // premultiplied 100 at alpha 128 gives 100 * 255 / 128 = 199, one step below the 200 asked
        // for. The cap at 255 covers quotients that rounding would push too high.
        EXPECT_EQ(straight[i], std::min(premultiplied[i] * 255 / premultiplied[3], 255));
    }
}

TEST(CanvasRenderingContext2D, FirstDrawingAfterConstructionOrResizeDeliversTheBlankBitmapFirst) {
    CanvasRenderingContext2D canvas(64, 32);
    Deliveries deliveries(canvas);
    canvas.set_fillStyle("#fff");
    canvas.fillText("a", 0, 20);
    // One delivery for the pending blank bitmap and one for the text. The next fillText adds just
    // one, as nothing is pending any more.
    ASSERT_EQ(deliveries.count(), 2u);
    EXPECT_EQ(deliveries.at(0).size(), 64u * 32u * 4u);
    EXPECT_TRUE(blank(deliveries.at(0)));
    EXPECT_FALSE(blank(deliveries.at(1)));

    canvas.fillText("a", 20, 20);
    EXPECT_EQ(deliveries.count(), 3u);

    // The same size again still makes a new, blank bitmap, delivered by the setter itself.
    canvas.set__width(64);
    ASSERT_EQ(deliveries.count(), 4u);
    EXPECT_TRUE(blank(deliveries.last()));
    canvas.set__height(10);
    ASSERT_EQ(deliveries.count(), 5u);
    EXPECT_EQ(deliveries.last().size(), 64u * 10u * 4u);
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(deliveries.count(), 6u) << "the setter left nothing pending";
}

TEST(CanvasRenderingContext2D, EmptyTextDoesNothingAtAll) {
    CanvasRenderingContext2D canvas(8, 8);
    Deliveries deliveries(canvas);
    canvas.fillText("", 0, 0);
    canvas.strokeText("", 0, 0);
    // Empty text returns before the pending blank bitmap is handed out, so the first fillRect
    // afterwards still causes two deliveries.
    EXPECT_EQ(deliveries.count(), 0u);
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(deliveries.count(), 2u) << "the re-creation was still pending";
    EXPECT_EQ(canvas.measureText("").width, 0.0f);
}

TEST(CanvasRenderingContext2D, TinyAndNonPositiveSizesMakeOnePixelWhileTheGettersKeepThem) {
    struct Case {
        float width;
        float height;
        size_t bytes;
    };
    // Sizes drop their fraction and anything below one, NaN included, becomes 1, at four bytes a
    // pixel. So 0.5 by 100 gives 1 * 100 * 4 = 400 bytes, and -3 by 2.9 gives 1 * 2 * 4 = 8.
    const Case cases[] = {{0.5f, 100, 400}, {0, 0, 4}, {-3, 2.9f, 8}, {kNaN, 3, 12}};
    for (const Case& c : cases) {
        CanvasRenderingContext2D canvas(c.width, c.height);
        Deliveries deliveries(canvas);
        canvas.fillRect(0, 0, 1, 1);
        ASSERT_EQ(deliveries.count(), 2u);
        EXPECT_EQ(deliveries.last().size(), c.bytes) << c.width << " x " << c.height;
        // NaN never equals itself, so that case needs its own test.
        EXPECT_TRUE(canvas.get__width() == c.width || std::isnan(c.width));
        EXPECT_EQ(canvas.get__height(), c.height);
    }
}

TEST(CanvasRenderingContext2D, SizesBeyondTheBitmapLimitsAreRefusedAndLeaveNothingToDraw) {
    // The rows cover a side too large to be an integer, an infinite side, a side of 32768, and
    // areas that are too large although both sides are below 32768. The last one, 16384 * 8192, is
    // twice the 8192 * 8192 accepted at the end of the test.
    const float refused[][2] = {{1e30f, 10}, {10, std::numeric_limits<float>::infinity()}, {32768, 1},
                                {32767, 32767}, {16384, 8192}};
    for (const auto& size : refused) {
        CanvasRenderingContext2D canvas(10, 10);
        Deliveries deliveries(canvas);
        testing::internal::CaptureStdout();
        canvas.set__width(size[0]);
        canvas.set__height(size[1]);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("CanvasRenderingContext2D: no bitmap of "), std::string::npos) << log;
        // Counted after both setters, because the first of them can still form an acceptable size
        // with the old side of 10 and deliver a bitmap. From here on, drawing must add nothing.
        const size_t afterResize = deliveries.count();
        canvas.set_fillStyle("red");
        canvas.fillRect(0, 0, 5, 5);
        canvas.fillText("refused", 0, 20);
        canvas.clearRect(0, 0, 5, 5);
        EXPECT_EQ(deliveries.count(), afterResize) << size[0] << " x " << size[1];
        EXPECT_EQ(canvas.get__width(), size[0]);
        EXPECT_GT(canvas.measureText("still measured").width, 0.0f);

        // After this call the height may still be one that was refused, so a usable bitmap is
        // certain only once both sides are set.
        canvas.set__width(4);
        canvas.set__height(3);
        ASSERT_GT(deliveries.count(), afterResize);
        EXPECT_EQ(deliveries.last().size(), 4u * 3u * 4u);
        canvas.fillRect(0, 0, 5, 5);
        // The red chosen while there was no bitmap is still in force. The rectangle is larger than
        // the 4 by 3 canvas, so even the last pixel is covered.
        EXPECT_EQ(pixelAt(deliveries.last(), 4, 3, 2), (Rgba{255, 0, 0, 255}));
    }
    CanvasRenderingContext2D largest(8192, 8192);
    EXPECT_EQ(largest.impl().width(), 8192) << "the largest area still accepted";
}

TEST(CanvasRenderingContext2D, LineWidthRoundTripsAndWidensStrokes) {
    CanvasRenderingContext2D canvas(16, 16);
    EXPECT_EQ(canvas.get_lineWidth(), 1.0f);
    EXPECT_EQ(canvas.impl().lineWidth(), 0.0f) << "the drawing side starts at 0 until a script sets it";
    canvas.set_lineWidth(2.5f);
    EXPECT_EQ(canvas.get_lineWidth(), 2.5f);
    EXPECT_EQ(canvas.impl().lineWidth(), 2.5f);

    Deliveries deliveries(canvas);
    canvas.set_strokeStyle("#00f");
    canvas.set_lineWidth(4);
    canvas.moveTo(0, 8);
    canvas.lineTo(16, 8);
    canvas.stroke();
    ASSERT_EQ(deliveries.count(), 1u) << "stroke delivers and does not re-create the bitmap";
    // A width of 4 centred on y = 8 spans 6 to 10, which fills rows 6 to 9 completely and touches
    // no others.
    for (int y = 0; y < 16; ++y) {
        const int alpha = pixelAt(deliveries.last(), 16, 8, y)[3];
        EXPECT_EQ(alpha, y >= 6 && y < 10 ? 255 : 0) << "row " << y;
    }
}

// The drawing side's width stays 0 until a script sets one; strokes are then one pixel wide, as
// the platform draws them at 0, instead of invisible.
TEST(CanvasRenderingContext2D, StrokesBeforeAnyLineWidthIsSetAreOnePixelWide) {
    CanvasRenderingContext2D canvas(16, 16);
    Deliveries deliveries(canvas);
    canvas.set_strokeStyle("#000");
    canvas.moveTo(0, 8);
    canvas.lineTo(16, 8);
    canvas.stroke();
    for (int y = 0; y < 16; ++y) {
        const int alpha = pixelAt(deliveries.last(), 16, 8, y)[3];
        // The line spans 7.5 to 8.5 and covers half of each of two rows. Their alpha is therefore
        // partial, and the test asks for more than 0 instead of 255.
        EXPECT_EQ(alpha > 0, y == 7 || y == 8) << "row " << y << ": a line 1 wide centred on y = 8";
    }

    CanvasRenderingContext2D text(60, 40);
    Deliveries textDeliveries(text);
    text.set_strokeStyle("#000");
    text.strokeText("Hi", 5, 30);
    EXPECT_NE(inkColumns(textDeliveries.last(), 60, 40).first, -1) << "the outline of the glyphs shows";
}

TEST(CanvasRenderingContext2D, ThePathKeepsEverySegmentAcrossBeginPath) {
    CanvasRenderingContext2D canvas(32, 16);
    Deliveries deliveries(canvas);
    canvas.set_strokeStyle("#f00");
    canvas.set_lineWidth(2);
    canvas.save();
    canvas.moveTo(0, 0);
    canvas.lineTo(10, 10);
    canvas.stroke();
    ASSERT_EQ(deliveries.count(), 1u);
    // The diagonal passes through the corners of this pixel. With a width of 2 the stroke reaches
    // 1 to each side, and the pixel's farthest corner is about 0.71 away, so coverage is full.
    EXPECT_EQ(pixelAt(deliveries.last(), 32, 5, 5)[3], 255);
    canvas.beginPath();
    canvas.moveTo(20, 0);
    canvas.lineTo(20, 10);
    canvas.stroke();
    canvas.restore();
    // A delivery carries the whole bitmap, so the last one must show both the diagonal and the
    // vertical line, with the area beside them still empty.
    EXPECT_EQ(pixelAt(deliveries.last(), 32, 5, 5)[3], 255);
    EXPECT_EQ(pixelAt(deliveries.last(), 32, 20, 5)[3], 255);
    EXPECT_EQ(pixelAt(deliveries.last(), 32, 30, 5)[3], 0);
}

TEST(CanvasRenderingContext2D, UnbalancedRestoreIsIgnoredAndDrawingGoesOn) {
    CanvasRenderingContext2D canvas(4, 4);
    Deliveries deliveries(canvas);
    // Nothing has been saved yet. Later one save is followed by two restores, so the surplus is
    // tried both on a new canvas and after a balanced pair.
    canvas.restore();
    canvas.save();
    canvas.restore();
    canvas.restore();
    canvas.set_fillStyle("#0f0");
    canvas.fillRect(0, 0, 4, 4);
    EXPECT_EQ(pixelAt(deliveries.last(), 4, 2, 2), (Rgba{0, 255, 0, 255}));
    canvas.set_strokeStyle("#f00");
    canvas.set_lineWidth(2);
    canvas.moveTo(0, 1);
    canvas.lineTo(4, 1);
    canvas.stroke();
    // The stroke covers rows 0 and 1, so this pixel shows red drawn over the green.
    EXPECT_EQ(pixelAt(deliveries.last(), 4, 2, 1), (Rgba{255, 0, 0, 255}));
}

TEST(CanvasRenderingContext2D, ClearRectClearsEverythingOrNothingAndDeliversNothing) {
    CanvasRenderingContext2D canvas(100, 100);
    Deliveries deliveries(canvas);
    canvas.set_fillStyle("#f00");
    canvas.fillRect(0, 0, 100, 100);
    ASSERT_EQ(deliveries.count(), 2u);
    // A transparent fill changes no pixel but still delivers, which lets the test look at the
    // bitmap after a clearRect that delivers nothing itself.
    canvas.set_fillStyle("transparent");

    // A side below one or NaN makes the call do nothing. The far corner, checked after the next
    // delivery, is still red.
    canvas.clearRect(0, 0, 0.9f, 50);
    canvas.clearRect(0, 0, 50, kNaN);
    EXPECT_EQ(deliveries.count(), 2u);
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(pixelAt(deliveries.last(), 100, 99, 99), (Rgba{255, 0, 0, 255})) << "nothing cleared";

    // The rectangle lies wholly outside the canvas and still clears all of it: once its size
    // counts as non-empty, its position and extent do not matter. The count of 3 includes the
    // fillRect above and nothing from this call.
    canvas.clearRect(500, 500, 1, 1);
    EXPECT_EQ(deliveries.count(), 3u);
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_TRUE(blank(deliveries.last())) << "the whole canvas cleared";

    CanvasRenderingContext2D fresh(4, 4);
    Deliveries freshDeliveries(fresh);
    // The pending blank bitmap is delivered even though clearing adds no delivery of its own.
    fresh.clearRect(0, 0, 1, 1);
    EXPECT_EQ(freshDeliveries.count(), 1u) << "only the pending re-creation delivers";
}

TEST(CanvasRenderingContext2D, MeasuresTextAsPangoDoesInTheResolvedFont) {
    velamo_test::PangoReference pango;
    CanvasRenderingContext2D canvas(8, 8);
    const std::string text = "Hello, World";
    // The initial font is Arial 30, drawn here from its metric-compatible twin.
    EXPECT_EQ(canvas.measureText(text).width, static_cast<float>(pango.width("Liberation Sans", false, 30, text)));

    struct Case {
        const char* font;
        const char* family;
        bool bold;
        double size;
    };
    const Case cases[] = {
        {"30px Arial", "Liberation Sans", false, 30},
        {"italic bold 12.5px Arial", "Liberation Sans", true, 12.5},
        // A face's PostScript name.
        {"16px LiberationSerif", "Liberation Serif", false, 16},
        // Only the first word of an unquoted family is read.
        {"16px Liberation Serif", "DejaVu Sans", false, 16},
        // Unknown and quoted names fall back to the system font at the size asked for.
        {"20px NoSuchFamily", "DejaVu Sans", false, 20},
        {"bold 20px NoSuchFamily", "DejaVu Sans", true, 20},
        {"12px \"Liberation Serif\"", "DejaVu Sans", false, 12},
        // No match at all: Arial 30.
        {"12px 'DejaVu Sans'", "Liberation Sans", false, 30},
    };
    for (const Case& c : cases) {
        canvas.set_font(c.font);
        EXPECT_EQ(canvas.get_font(), c.font);
        const velamo::Size size = canvas.measureText(text);
        const PangoRectangle expected = pango.measure(c.family, c.bold, c.size, text);
        // Pango reports sizes in units of 1/PANGO_SCALE. The division is done in double and
        // narrowed to float last, because the comparison is exact and another order could round
        // differently.
        EXPECT_EQ(size.width, static_cast<float>(static_cast<double>(expected.width) / PANGO_SCALE)) << c.font;
        EXPECT_EQ(size.height, static_cast<float>(static_cast<double>(expected.height) / PANGO_SCALE)) << c.font;
    }
    canvas.set_font("30px DejaVu Sans");
    // The literal is split because c and d are hexadecimal digits and would otherwise be read as
    // part of the \xff escape. The illegal byte adds no width.
    EXPECT_EQ(canvas.measureText("ab\xff" "cd").width, canvas.measureText("abcd").width) << "the legal part";
}

TEST(CanvasRenderingContext2D, TheInitialFontTextChangesNothing) {
    CanvasRenderingContext2D canvas(8, 8);
    // Read as a font, this text would give sans-serif at 10, yet the drawing side stays at Arial
    // 30. A different text does take effect, as the next call shows.
    canvas.set_font("10px sans-serif");
    EXPECT_EQ(canvas.impl().fontName(), "Arial");
    EXPECT_EQ(canvas.impl().fontSize(), 30.0);
    canvas.set_font("bold 12.5px Arial");
    EXPECT_EQ(canvas.impl().fontName(), "Arial");
    EXPECT_EQ(canvas.impl().fontSize(), 12.5);
    EXPECT_TRUE(canvas.impl().bold());
}

TEST(CanvasRenderingContext2D, AlignmentAndBaselinePlaceTheText) {
    const int width = 100;
    const int height = 60;
    struct Case {
        const char* align;
        const char* baseline;
        float y;
    };
    // Each puts the baseline at 40: bottom at y, top at y + size, middle at y + size / 2.
    const Case cases[] = {{"left", "bottom", 40}, {"center", "alphabetic", 40}, {"right", "top", 10},
                          {"middle", "middle", 25}};
    for (const Case& c : cases) {
        CanvasRenderingContext2D canvas(width, height);
        Deliveries deliveries(canvas);
        canvas.set_font("30px DejaVu Sans");
        canvas.set_fillStyle("#fff");
        canvas.set_textAlign(c.align);
        canvas.set_textBaseline(c.baseline);
        canvas.fillText("H", 50, c.y);
        const auto& bitmap = deliveries.last();
        // H has no descender, so its ink ends on the baseline. The edge at y = 40 is the bottom of
        // row 39, which makes 39 the lowest inked row in all four cases.
        EXPECT_EQ(lowestInkRow(bitmap, width, height), 39) << c.align << "/" << c.baseline;
        const auto columns = inkColumns(bitmap, width, height);
        const std::string align = c.align;
        if (align == "left") {
            // The glyph has a little empty space at its sides, so ink may start up to four pixels
            // after x = 50. The right-aligned case mirrors this, ending between 45 and 49.
            EXPECT_GE(columns.first, 50);
            EXPECT_LE(columns.first, 54);
        } else if (align == "right") {
            EXPECT_LE(columns.second, 49);
            EXPECT_GE(columns.second, 45);
        } else {
            // Both "center" and "middle" end up here. The margin of 1.5 allows for whole-pixel
            // columns and uneven space at the sides of the glyph.
            EXPECT_NEAR((columns.first + columns.second) / 2.0, 50.0, 1.5) << align;
        }
        // The getters go on returning the initial texts although the values set above have moved
        // the glyph.
        EXPECT_EQ(canvas.get_textAlign(), "start");
        EXPECT_EQ(canvas.get_textBaseline(), "alphabetic");
    }
}

TEST(CanvasRenderingContext2D, UnknownStyleValuesKeepWhatIsInForce) {
    CanvasRenderingContext2D canvas(8, 8);
    canvas.set_textAlign("right");
    canvas.set_textAlign("end");
    canvas.set_textAlign("Left");
    // Neither "end" nor "Left" replaces the "right" set first, so names are matched with regard to
    // case. The drawing side holds right as 2, and the top baseline below as 0.
    EXPECT_EQ(canvas.impl().textAlign(), 2);
    canvas.set_textBaseline("top");
    canvas.set_textBaseline("hanging");
    EXPECT_EQ(canvas.impl().textBaseLine(), 0);
    canvas.set_lineCap("square");
    canvas.set_lineJoin("round");
    canvas.set_globalCompositeOperation("copy");
    canvas.set_fillStyle("red");
    canvas.set_strokeStyle("blue");
    // These getters report their initial values whatever was set. For colours that says nothing
    // about drawing: other tests set a fill style and find it in the pixels.
    EXPECT_EQ(canvas.get_lineCap(), "butt");
    EXPECT_EQ(canvas.get_lineJoin(), "miter");
    EXPECT_EQ(canvas.get_globalCompositeOperation(), "source-over");
    EXPECT_EQ(canvas.get_fillStyle(), "#000");
    EXPECT_EQ(canvas.get_strokeStyle(), "#000");
    EXPECT_EQ(canvas.createLinearGradient(0, 0, 1, 1), nullptr);
}

TEST(CanvasRenderingContext2D, InvalidUtf8TextIsReportedAndNotDrawn) {
    CanvasRenderingContext2D canvas(16, 16);
    Deliveries deliveries(canvas);
    canvas.set_fillStyle("#fff");
    // An empty rectangle draws nothing but uses up the pending blank bitmap, so the count stands
    // at 2 and any delivery by the refused texts would show.
    canvas.fillRect(0, 0, 0, 0);
    ASSERT_EQ(deliveries.count(), 2u);
    testing::internal::CaptureStderr();
    canvas.fillText("bad \xff", 0, 10);
    canvas.strokeText("\xc3", 0, 10);
    // The two messages follow each other without a line break, and the offending bytes are printed
    // unchanged. The second text is a lead byte that lacks its continuation byte.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CanvasRenderingContext2D::fillText failed to convert text to UTF8\n  text:\"bad \xff\""
              "CanvasRenderingContext2D::strokeText failed to convert text to UTF8\n  text:\"\xc3\"");
    EXPECT_EQ(deliveries.count(), 2u);
    // Text ends at a zero byte, as the platform's strings do.
    canvas.fillText(std::string("\0\xff", 2), 0, 10);
    EXPECT_EQ(deliveries.count(), 3u);
    EXPECT_TRUE(blank(deliveries.last()));
}

TEST(CanvasRenderingContext2D, CallbackMayReplaceItselfWhileItRuns) {
    CanvasRenderingContext2D canvas(4, 4);
    int calls = 0;
    std::vector<int> captured(1000, 7);
    // Replacing the callback from within can destroy the function object that is running. The
    // large captured vector lives on the heap, so reading it after the replacement shows whether
    // the captures outlive the call.
    canvas.setCanvasBufferUpdatedCallback([&canvas, &calls, captured](const CanvasRenderingContext2D::Bitmap& bitmap) {
        canvas.setCanvasBufferUpdatedCallback(nullptr);
        // A right reading adds 1 and a wrong one 100; the size is 4 * 4 * 4 = 64 bytes. The first
        // fillRect alone would deliver twice, so a total of 1 also proves that the replacement
        // took effect at once.
        calls += captured[999] == 7 && bitmap.size() == 64 ? 1 : 100;
    });
    canvas.fillRect(0, 0, 1, 1);
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(calls, 1);
}

TEST(CanvasGradient, ReportsItsLifeOnStandardOutput) {
    testing::internal::CaptureStdout();
    char expected[256];
    {
        velamo::CanvasGradient gradient;
        gradient.addColorStop(0.5f, "red");
        // The expected text is built inside the block because it needs the gradient's address. The
        // captured output is read after the block, when the destructor has printed its line.
        std::snprintf(expected, sizeof expected,
                      "CanvasGradient constructor: %p\nCanvasGradient::addColorStop: %p\n"
                      "CanvasGradient destructor: %p\n",
                      static_cast<void*>(&gradient), static_cast<void*>(&gradient), static_cast<void*>(&gradient));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

} // namespace
