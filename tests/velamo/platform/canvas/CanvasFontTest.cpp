/*
 * Checks CanvasFont::parse, which reads boldness, pixel size and family out of a CSS-like font
 * text, against a regular expression that serves as the definition. A hand-written table pins the
 * expected readings and is itself partly checked against the expression. Random short texts then
 * compare the two field by field. Very long texts go to the parser alone, with expectations built
 * by hand, because the library's matcher is fit for short input only.
 */
#include "platform/CanvasFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
// GCC 12 warns inside libstdc++'s <regex> under the sanitizers (-Wmaybe-uninitialized, a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>

namespace {

using velamo::CanvasFont;

// The pattern the reading is defined by, as the library runs it (only safe on short texts).
CanvasFont byRegex(const std::string& text) {
    // Group 1 is the optional bold, group 2 the whole number, group 5 the family. The $ belongs to
    // the quoted alternative alone, so "12px DejaVu Sans" matches and yields DejaVu, while a
    // quoted name followed by a blank fails. The search takes the leftmost fit: in "1.2.3px Arial"
    // the number 1.2 is followed by a dot instead of px, so the match starts at 2.3.
    static const std::regex pattern("(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)");
    CanvasFont font;
    std::smatch match;
    if (std::regex_search(text, match, pattern)) {
        font.bold = match[1].length() > 0;
        font.size = std::atof(match[2].str().c_str());
        font.family = match[5].str();
    }
    return font;
}

struct Case {
    std::string text;
    std::string family;
    double size;
    bool bold;
};

TEST(CanvasFont, ReadsBoldSizeAndFamilyFromTheFirstPlaceTheyFit) {
    const Case cases[] = {
        {"italic bold 12.5px Arial", "Arial", 12.5, true},
        // The match starts at the size: bold must come right before it.
        {"bold italic 16px Arial", "Arial", 16, false},
        {"bold 24px Arial", "Arial", 24, true},
        {"bold12px DejaVu Sans", "DejaVu", 12, true},
        {"30px sans-serif", "sans-serif", 30, false},
        {"10px Comic_Sans-2", "Comic_Sans-2", 10, false},
        {"normal 400 20px Verdana, sans-serif", "Verdana", 20, false},
        {"20px/1.5 Verdana", "Arial", 30, false},
        {"1.2.3px Arial", "Arial", 2.3, false},
        {"12px\t\nArial", "Arial", 12, false},
        {"007px x", "x", 7, false},
        // Double quotes stay part of the family, and must end the text.
        {"12px \"My Font\"", "\"My Font\"", 12, false},
        {"12px \"My Font\" ", "Arial", 30, false},
        {"12px \"My, Font\"", "Arial", 30, false},
        // No match: Arial 30, not bold.
        {"12px 'Arial'", "Arial", 30, false},
        {"12pt Arial", "Arial", 30, false},
        {"12px", "Arial", 30, false},
        {".5px Arial", "Arial", 5, false},
        {"", "Arial", 30, false},
        {"bold", "Arial", 30, false},
    };
    for (const Case& c : cases) {
        const CanvasFont font = CanvasFont::parse(c.text);
        EXPECT_EQ(byRegex(c.text).family, c.family) << "the table itself: " << c.text;
        EXPECT_EQ(font.family, c.family) << c.text;
        EXPECT_DOUBLE_EQ(font.size, c.size) << c.text;
        EXPECT_EQ(font.bold, c.bold) << c.text;
    }
}

TEST(CanvasFont, AgreesWithThePatternOnRandomTexts) {
    const char* pieces[] = {"bold", " ", "\t", "1", "23", ".", "px", "a", "Z_", "-", "\"", "'", "b", "p", "x"};
    // The fixed seed makes the same texts come up on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[piece(random)];
        }
        const CanvasFont expected = byRegex(text);
        const CanvasFont font = CanvasFont::parse(text);
        ASSERT_EQ(font.family, expected.family) << text;
        // Exact equality is meant here: both sides must turn the same digits into the same double.
        ASSERT_EQ(font.size, expected.size) << text;
        ASSERT_EQ(font.bold, expected.bold) << text;
    }
}

TEST(CanvasFont, LongTextsAreSearchedWithoutExhaustingTheStack) {
    const std::string family(1 << 20, 'a');
    EXPECT_EQ(CanvasFont::parse("12px " + family).family, family);
    EXPECT_EQ(CanvasFont::parse("12px \"" + family + "\"").family, "\"" + family + "\"");
    // A million digits exceed the range of a double, so both sides must overflow to the same
    // value.
    EXPECT_EQ(CanvasFont::parse(std::string(1 << 20, '1') + "px Arial").size, std::atof(std::string(1 << 20, '1').c_str()));
    std::string digitsAndBlanks;
    // Every "1 " looks like the start of a size and then fails for want of px. The search has to
    // get past 262144 such starts before it reaches the real match at the end.
    for (int i = 0; i < (1 << 18); ++i) {
        digitsAndBlanks += "1 ";
    }
    EXPECT_EQ(CanvasFont::parse(digitsAndBlanks + "bold 9px Z").size, 9.0);
}

} // namespace
