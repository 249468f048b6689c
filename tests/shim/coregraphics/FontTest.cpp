/*
 * Checks how font names, sizes and system fonts turn into actual faces and measurements. Expected
 * values come from outside the class under test: a table of names, fontconfig's own match for
 * sans-serif, and metrics taken directly from Pango. The tests rely on the DejaVu and Liberation
 * families being installed, and on a font configuration that maps Arial and Times New Roman to
 * Liberation.
 */
#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextLine.h"

#include "shim/coregraphics/PangoReferenceSupport.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using shim::Font;

// A name to ask for, with the family and weight it should lead to. The family can differ from the
// name: Arial-Bold gives Liberation Sans with bold set.
struct Lookup {
    std::string name;
    std::string family;
    bool bold;
};

TEST(Font, NamesResolveToInstalledFacesOnly) {
    const Lookup found[] = {
        {"DejaVu Sans", "DejaVu Sans", false},
        {"Liberation Serif", "Liberation Serif", false},
        // Declared metric-compatible by the font configuration, as a browser substitutes them.
        {"Arial", "Liberation Sans", false},
        {"Times New Roman", "Liberation Serif", false},
        {"DejaVu Sans-Bold", "DejaVu Sans", true},
        {"Arial-Bold", "Liberation Sans", true},
        // PostScript names.
        {"DejaVuSans-Bold", "DejaVu Sans", true},
        {"LiberationMono-Bold", "Liberation Mono", true},
    };
    for (const Lookup& lookup : found) {
        auto font = Font::named(lookup.name, 20.0);
        ASSERT_TRUE(font) << lookup.name;
        EXPECT_EQ(font->family(), lookup.family) << lookup.name;
        EXPECT_EQ(font->bold(), lookup.bold) << lookup.name;
        EXPECT_EQ(font->size(), 20.0);
    }
    // Only fallbacks answer to these: a lookup that hid that would hide mapped fonts.
    for (const char* name : {"", "No Such Family", "sans-serif", "serif", "Helvetica", "\"DejaVu Sans\"",
                             "No Such Family-Bold"}) {
        // The generic sans-serif is refused here as a name, although the system fonts are the face
        // configured for it.
        EXPECT_FALSE(Font::named(name, 20.0)) << name;
    }
}

TEST(Font, SystemFontsAreTheConfiguredSansSerif) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // Both substitutions must come before the match: the first applies the configuration's
    // aliases, the second fills in the properties left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* family = nullptr;
    ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
    // The family string belongs to the match, so it is copied before the match is destroyed.
    const std::string expected = reinterpret_cast<const char*>(family);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);

    EXPECT_EQ(Font::systemFont(12.0).family(), expected);
    EXPECT_FALSE(Font::systemFont(12.0).bold());
    EXPECT_EQ(Font::boldSystemFont(12.0).family(), expected);
    EXPECT_TRUE(Font::boldSystemFont(12.0).bold());
}

TEST(Font, AscenderIsPangosAscent) {
    velamo_test::PangoReference pango;
    // 12.5 makes sure that a fractional size is not rounded. The tolerance of 1e-9 leaves room for
    // floating-point error only.
    for (double size : {10.0, 12.5, 30.0}) {
        EXPECT_NEAR(Font::named("DejaVu Sans", size)->ascender(), pango.ascent("DejaVu Sans", false, size), 1e-9);
        EXPECT_NEAR(Font::named("Liberation Sans-Bold", size)->ascender(), pango.ascent("Liberation Sans", true, size),
                    1e-9);
    }
}

TEST(Font, SizesOutsideTheDrawableRangeAreBounded) {
    // Zero, negative and NaN sizes still give a usable font, whose text has no width.
    for (double size : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        const Font font = Font::systemFont(size);
        EXPECT_EQ(shim::TextLine("Hello", font).size().width, 0.0) << size;
    }
    const double largest = shim::TextLine("Hello", Font::systemFont(Font::kLargestSize)).size().width;
    // Shows that the limit is a truly large size, so the equal widths below cannot come from text
    // that collapsed to nothing.
    EXPECT_GT(largest, 1000.0);
    for (double size : {1e12, 1e30, std::numeric_limits<double>::infinity()}) {
        // Sizes above the limit, infinity included, measure exactly as the limit does.
        EXPECT_EQ(shim::TextLine("Hello", Font::systemFont(size)).size().width, largest) << size;
    }
}

} // namespace
