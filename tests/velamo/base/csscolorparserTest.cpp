/*
 * Checks CSS colour parsing from text to four channels, mostly by tables: each row pairs an input
 * with the red, green, blue and alpha it must yield, and one parameterised body runs the rows.
 * Text that cannot be parsed is expected as opaque black, 0, 0, 0, 1. The later tests go below the
 * parser to the named-colour table, the Color constructor, the clamping helpers and the splitter,
 * whose rounding and empty-field rules account for many of the expected values in the tables.
 */
#include "base/csscolorparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using CSSColorParser::Color;
using CSSColorParser::parse;

// The colour channels are on the 0 to 255 scale, while alpha runs from 0 to 1.
struct ParseCase {
    const char* text;
    int r, g, b;
    float a;
};

// GoogleTest prints parameters through this operator, so a failing row shows its quoted text
// instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << '"' << c.text << '"';
}

class CSSColorParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CSSColorParse, GivesTheExpectedColour) {
    const ParseCase& c = GetParam();
    const Color colour = parse(c.text);
    EXPECT_EQ(colour.r, c.r);
    EXPECT_EQ(colour.g, c.g);
    EXPECT_EQ(colour.b, c.b);
    EXPECT_FLOAT_EQ(colour.a, c.a);
}

// Spaces are dropped wherever they stand, so "r e d" is red, but a tab is kept and makes the name
// unknown. Case is folded for ASCII letters only, so the accented capital in the last row matches
// nothing. That literal is split before the D because D is a hex digit and would otherwise be read
// as part of the escape.
INSTANTIATE_TEST_SUITE_P(NamesAndSpaces, CSSColorParse,
                         ::testing::Values(ParseCase{"transparent", 0, 0, 0, 0}, ParseCase{"RED", 255, 0, 0, 1},
                                           ParseCase{" red ", 255, 0, 0, 1}, ParseCase{"r e d", 255, 0, 0, 1},
                                           ParseCase{"dark red", 139, 0, 0, 1},
                                           ParseCase{"darkgray", 169, 169, 169, 1},
                                           ParseCase{"grey", 128, 128, 128, 1}, ParseCase{"green", 0, 128, 0, 1},
                                           ParseCase{"lime", 0, 255, 0, 1}, ParseCase{"orange", 255, 165, 0, 1},
                                           ParseCase{"\tred", 0, 0, 0, 1}, ParseCase{"rebeccapurple", 0, 0, 0, 1},
                                           ParseCase{"", 0, 0, 0, 1}, ParseCase{"R\xC3\x89" "D", 0, 0, 0, 1}));

// Only three or six characters after the # are accepted, and three are doubled: F80 gives FF, 88,
// 00, or 255, 136, 0. Reading stops at the first character that is no hex digit, so "12z" is the
// number 0x012, whose digits 0, 1, 2 give 0, 17, 34. In "0x1" the 0x counts as a prefix and the
// value is 1. Negative numbers give black.
INSTANTIATE_TEST_SUITE_P(Hex, CSSColorParse,
                         ::testing::Values(ParseCase{"#F80", 255, 136, 0, 1}, ParseCase{"#ff8000", 255, 128, 0, 1},
                                           ParseCase{"#ABCDEF", 171, 205, 239, 1},
                                           ParseCase{"# f f f", 255, 255, 255, 1}, ParseCase{"#ff80", 0, 0, 0, 1},
                                           ParseCase{"#ff80001", 0, 0, 0, 1}, ParseCase{"#", 0, 0, 0, 1},
                                           ParseCase{"#ggg", 0, 0, 0, 1}, ParseCase{"#12z", 0, 17, 34, 1},
                                           ParseCase{"#-12", 0, 0, 0, 1}, ParseCase{"#-12345", 0, 0, 0, 1},
                                           ParseCase{"#0x1", 0, 0, 17, 1}));

// Plain channels are cut to integers (12.7 gives 12, and 1e3 stops at the e and gives 1), but
// percentages are rounded: 50% is 127.5 and gives 128. rgb needs exactly three fields and rgba
// four. A trailing empty field is dropped before the count, while a leading one stays and reads as
// 0. Alpha that is not a number becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Rgb, CSSColorParse,
    ::testing::Values(ParseCase{"rgb(255, 0, 0)", 255, 0, 0, 1}, ParseCase{"RGB(1,2,3)", 1, 2, 3, 1},
                      ParseCase{"rgb(100%, 50%, 0%)", 255, 128, 0, 1}, ParseCase{"rgb(300, -20, 12.7)", 255, 0, 12, 1},
                      ParseCase{"rgb(99999999999999999999, -99999999999999999999, 1e3)", 255, 0, 1, 1},
                      ParseCase{"rgb(1e39%, -1e39%, nan%)", 255, 0, 0, 1},
                      ParseCase{"rgba(0, 0, 0, 0.5)", 0, 0, 0, 0.5f}, ParseCase{"rgba(0, 0, 0, 50%)", 0, 0, 0, 0.5f},
                      ParseCase{"rgba(0, 0, 0, 2)", 0, 0, 0, 1}, ParseCase{"rgba(9, 9, 9, -1)", 9, 9, 9, 0},
                      ParseCase{"rgba(9, 9, 9, nan)", 9, 9, 9, 0}, ParseCase{"rgba(9, 9, 9, x)", 9, 9, 9, 0},
                      ParseCase{"rgb(1,2,3,)", 1, 2, 3, 1}, ParseCase{"rgb(,2,3)", 0, 2, 3, 1},
                      ParseCase{"rgb(1, 2, 3, 4)", 0, 0, 0, 1}, ParseCase{"rgba(1, 2, 3)", 0, 0, 0, 1},
                      ParseCase{"rgb(1,2,3)x", 0, 0, 0, 1}, ParseCase{"rgb(1,2,(3))", 0, 0, 0, 1},
                      ParseCase{"rgb(1,2,3", 0, 0, 0, 1}, ParseCase{"rgb)1,2,3(", 0, 0, 0, 1},
                      ParseCase{"foo(1,2,3)", 0, 0, 0, 1}, ParseCase{"(1,2,3)", 0, 0, 0, 1}));

// Hue wraps by whole turns, so -120 is 240 (blue) and 480 is 120 (green). Saturation and lightness
// without a percent sign are taken as fractions and clamped to 1, which is why a lightness of 50
// gives white.
INSTANTIATE_TEST_SUITE_P(
    Hsl, CSSColorParse,
    ::testing::Values(ParseCase{"hsl(120, 100%, 50%)", 0, 255, 0, 1}, ParseCase{"hsl(0, 100%, 50%)", 255, 0, 0, 1},
                      ParseCase{"hsl(-120, 100%, 50%)", 0, 0, 255, 1}, ParseCase{"hsl(480, 100%, 50%)", 0, 255, 0, 1},
                      ParseCase{"hsl(360, 100%, 50%)", 255, 0, 0, 1}, ParseCase{"hsl(120, 50, 50)", 255, 255, 255, 1},
                      ParseCase{"hsl(0, 0%, 50%)", 128, 128, 128, 1}, ParseCase{"hsl(200, 100%, 0%)", 0, 0, 0, 1},
                      ParseCase{"hsla(240, 100%, 50%, 0.25)", 0, 0, 255, 0.25f},
                      ParseCase{"hsla(240, 100%, 50%)", 0, 0, 0, 1}, ParseCase{"hsl(1, 2, 3, 4)", 0, 0, 0, 1}));

TEST(CSSColorParser, HugeAndNonFiniteHuesStillGiveAColour) {
    // Adding or taking whole turns no longer changes such hues; parsing must still finish.
    for (const char* text : {"hsl(1e39, 100%, 50%)", "hsl(-1e39, 100%, 50%)", "hsl(1e30, 100%, 50%)",
                             "hsl(-1e30, 100%, 50%)", "hsl(nan, 100%, 50%)", "hsla(inf, 100%, 50%, 0.5)"}) {
        const Color colour = parse(text);
        // 0.5 is the smallest alpha among these inputs. The colour channels are left open, since
        // such hues have no defined angle.
        EXPECT_GE(colour.a, 0.5f) << text;
    }
}

TEST(CSSColorParser, NamedColourTableHoldsTransparentThenTheCss3KeywordsInOrder) {
    const auto& table = CSSColorParser::namedColors;
    // One entry for transparent and 147 keywords.
    ASSERT_EQ(table.size(), 148u);
    EXPECT_STREQ(table.front().name, "transparent");
    EXPECT_EQ(table.front().color.a, 0.0f);
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(table[i].color.a, 1.0f) << table[i].name;
        // The first keyword is not compared with transparent, which stands outside the
        // alphabetical order. The strict comparison of the others also rules out duplicate names.
        if (i > 1) {
            EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
        }
        EXPECT_STRNE(table[i].name, "rebeccapurple");
    }
}

TEST(CSSColorParser, EveryNameParsesToItsTableColour) {
    for (const auto& entry : CSSColorParser::namedColors) {
        const Color colour = parse(entry.name);
        EXPECT_EQ(colour.r, entry.color.r) << entry.name;
        EXPECT_EQ(colour.g, entry.color.g) << entry.name;
        EXPECT_EQ(colour.b, entry.color.b) << entry.name;
        EXPECT_EQ(colour.a, entry.color.a) << entry.name;
    }
}

TEST(CSSColorParser, ColourConstructorClampsOnlyAlpha) {
    EXPECT_EQ(Color().a, 1.0f);
    EXPECT_EQ(Color(1, 2, 3, 1.5f).a, 1.0f);
    EXPECT_EQ(Color(1, 2, 3, -0.5f).a, 0.0f);
    EXPECT_EQ(Color(1, 2, 3, 0.25f).a, 0.25f);
    // NaN fails both range comparisons, so the clamp must send it to 0 explicitly or by the way it
    // orders them.
    EXPECT_EQ(Color(1, 2, 3, std::nanf("")).a, 0.0f);
    EXPECT_EQ(Color(250, 2, 3, 1).r, 250);
}

TEST(CSSColorParser, ByteClampRoundsHalvesAwayFromZero) {
    struct Case {
        float in;
        int out;
    };
    // 12.5 tells the rounding rules apart: rounding halves to even would give 12. 0.49 must stay
    // 0, and NaN, which has no integer value, becomes 0.
    const Case cases[] = {{127.5f, 128}, {254.5f, 255}, {0.49f, 0},  {-0.4f, 0},   {-3.0f, 0},
                          {255.4f, 255}, {255.5f, 255}, {1e30f, 255}, {12.5f, 13}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CSSColorParser::clamp_css_byte(c.in), c.out) << c.in;
    }
    EXPECT_EQ(CSSColorParser::clamp_css_byte(int64_t{-1}), 0);
    EXPECT_EQ(CSSColorParser::clamp_css_byte(int64_t{256}), 255);
    // Unlike the byte clamp, the float clamp hands NaN on.
    EXPECT_TRUE(std::isnan(CSSColorParser::clamp_css_float(std::nanf(""))));
}

// A separator ends a field, and an empty rest after the last one adds nothing: "a,b," has two
// fields and "," has one empty field. The parser's field counts rest on this, as in "rgb(1,2,3,)"
// above, which passes with three.
TEST(CSSColorParser, SplitKeepsInnerEmptyFieldsAndDropsATrailingOne) {
    using CSSColorParser::split;
    EXPECT_EQ(split("", ','), std::vector<std::string>{});
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("a,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split(",", ','), std::vector<std::string>{""});
}

} // namespace
