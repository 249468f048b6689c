/*
 * Compares the size TextLine reports with what Pango itself measures for the same font and text,
 * then pins down where kerning applies and which texts have no size. The kerning checks need no
 * reference: a whole text is as wide as its separately measured parts exactly when nothing is
 * kerned across the joints.
 */
#include "shim/coregraphics/TextLine.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/PangoReferenceSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shim::Font;
using shim::TextLine;

TEST(TextLine, MeasuresLikePangoWithFractionalMetrics) {
    struct Case {
        const char* family;
        bool bold;
        double size;
        const char* text;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, 30.0, "Hello, World"},
        {"DejaVu Sans", true, 24.0, "Score: 12345"},
        {"Liberation Sans", false, 12.5, "The quick brown fox"},
        {"Liberation Serif", false, 17.0, "iiiiiiiiii"},
        {"DejaVu Sans", false, 16.0, "Grüße, 世界"},
    };
    velamo_test::PangoReference pango;
    for (const Case& c : cases) {
        // The weight is part of the name here, as in "DejaVu Sans-Bold", while the Pango reference
        // takes it as a flag.
        const Font font = *Font::named(std::string(c.family) + (c.bold ? "-Bold" : ""), c.size);
        const shim::Size size = TextLine(c.text, font).size();
        const PangoRectangle expected = pango.measure(c.family, c.bold, c.size, c.text);
        // Pango measures in 1/PANGO_SCALE units. Dividing as double keeps the fraction: 1536 units
        // at a scale of 1024 are 1.5.
        EXPECT_DOUBLE_EQ(size.width, static_cast<double>(expected.width) / PANGO_SCALE) << c.text;
        EXPECT_DOUBLE_EQ(size.height, static_cast<double>(expected.height) / PANGO_SCALE) << c.text;
    }
    // Unrounded: ten narrow glyphs are not ten whole pixels.
    const double width = TextLine("iiiiiiiiii", *Font::named("Liberation Serif", 17.0)).size().width;
    EXPECT_NE(width, static_cast<double>(static_cast<int>(width)));
}

// Liberation Sans kerns "A V" and also "space T"; a browser shapes word by word and applies only
// the first. Tabs and line breaks are spaces on the one line.
TEST(TextLine, KerningStopsAtSpacesAndTheTextStaysOneLine) {
    const Font font = *Font::named("LiberationSans", 48.0);
    const auto width = [&font](const char* text) { return TextLine(text, font).size().width; };
    EXPECT_LT(width("AV"), width("A") + width("V")) << "kerned inside a word";
    EXPECT_DOUBLE_EQ(width(" To"), width(" ") + width("To"));
    EXPECT_DOUBLE_EQ(width("AV  To"), width("AV") + 2 * width(" ") + width("To"));
    EXPECT_DOUBLE_EQ(width("A\u00a0T"), width("A") + width("\u00a0") + width("T")) << "no-break space";
    // Each control character counts as one space, so "\r\f" becomes two.
    EXPECT_DOUBLE_EQ(width("A\tT\nV\r\fo"), width("A T V  o"));
    EXPECT_DOUBLE_EQ(TextLine("a\nb", font).size().height, TextLine("a b", font).size().height);
    // However many words: past 32 runs of spaces as well.
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += " T";
    }
    // Each " T" adds one run of spaces, so there are 40 runs, and none may be kerned with its T.
    EXPECT_DOUBLE_EQ(width(words.c_str()), 40 * (width(" ") + width("T")));
}

TEST(TextLine, EmptyOrInvalidTextHasNoExtent) {
    const Font font = Font::systemFont(20.0);
    // The bytes ff and fe never occur in UTF-8, and ed a0 80 encodes a surrogate, which UTF-8
    // forbids. The text with a NUL needs its explicit length of 3, or the string would end after
    // "a".
    for (const std::string& text : {std::string(), std::string("\xff\xfe"), std::string("a\0b", 3),
                                    std::string("\xed\xa0\x80")}) {
        const shim::Size size = TextLine(text, font).size();
        EXPECT_EQ(size.width, 0.0);
        EXPECT_EQ(size.height, 0.0);
    }
}

} // namespace
