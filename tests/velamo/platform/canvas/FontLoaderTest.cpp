/*
 * Checks how a font is loaded from a file, named and drawn. The plain tests cover the two pure
 * steps: finding the added family by comparing name lists, and cutting the path out of a CSS-like
 * source, with a regular expression as the reference. The fixture tests then load real files,
 * follow the family through the name map into a canvas, and compare widths with Pango. Loaded
 * fonts and the name map are state shared by the whole process, so the fixture unregisters them
 * after each test.
 */
#include "platform/apple/FontLoader.h"

#include "CanvasTestSupport.h"
#include "platform/CanvasRenderingContext2D.h"
#include "shim/coregraphics/PangoReferenceSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
// GCC 12 warns inside libstdc++'s <regex> under the sanitizers (-Wmaybe-uninitialized, a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using velamo::getFontFamilyByCompareAvailableFontFamilyNames;
using velamo::getFontFamilyNameMap;
using velamo::getFontPathFromSource;
using velamo::loadFontFile;

const char kFixtureFamily[] = "Velamo Fixture Serif";

std::string fixtureFont() {
    return velamo_test::fixture("canvas/VelamoFixtureSerif.ttf");
}

// Each test leaves no font loaded behind.
class FontLoading : public testing::Test {
protected:
    void TearDown() override { velamo::unregisterLoadedFonts(); }

    // Returns the family name from loadFontFile and hands what it wrote to stderr back through
    // errors. Google Test allows one stderr capture at a time, so the capture is closed here
    // before the caller can start another.
    std::string loadCapturingErrors(const std::string& family, const std::string& source, const std::string& path,
                                    std::string* errors) {
        testing::internal::CaptureStderr();
        std::string loaded = loadFontFile(family, source, path);
        *errors = testing::internal::GetCapturedStderr();
        return loaded;
    }
};

TEST(FontFamilyNames, TheNewFamilyIsTheFirstNameMissingBefore) {
    using Names = std::vector<std::string>;
    struct Case {
        Names before;
        Names after;
        std::string added;
    };
    // For {"A"} against {"B", "C", "A"} the list has grown, and B is the first name that was not
    // there before, so B wins over C. The order of the second list therefore decides when several
    // names are new.
    const Case cases[] = {
        {{"A", "C"}, {"A", "B", "C"}, "B"},
        {{"A"}, {"B", "C", "A"}, "B"},
        {{}, {"A"}, "A"},
        // Not longer: nothing was added, even when names differ.
        {{"A", "B"}, {"A", "C"}, ""},
        {{"A"}, {"A"}, ""},
        // Longer only by repeats: the last name stands.
        {{"A", "B"}, {"A", "B", "A"}, "A"},
        {{"a"}, {"a", "A"}, "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getFontFamilyByCompareAvailableFontFamilyNames(c.before, c.after), c.added);
    }
    // The real list has to contain DejaVu Sans, so these tests need that font installed on the
    // machine.
    const auto installed = velamo::getAvailableFontFamilyNames();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "DejaVu Sans"), installed.end());
    for (const std::string& name : installed) {
        EXPECT_LT(name.size(), 256u);
    }
}

// The pattern the path extraction is defined by (only safe on short texts).
std::string pathByRegex(const std::string& source) {
    // The lazy group stops at the first quote that has only white space between it and a closing
    // parenthesis. The \s* on both sides of the quotes keeps the surrounding blanks out of the
    // capture.
    static const std::regex pattern("url\\(\\s*'\\s*(.*?)\\s*'\\s*\\)");
    std::smatch match;
    return std::regex_search(source, match, pattern) ? match[1].str() : std::string();
}

TEST(FontSource, ThePathIsTakenFromTheFirstUrlForm) {
    // In ECMAScript syntax the dot does not match a line break. That is why a path with a newline
    // inside gives nothing, and why "url('a\nb') url('c')" falls through to the second form and
    // gives c.
    const std::pair<std::string, std::string> cases[] = {
        {"url('fonts/a.ttf')", "fonts/a.ttf"},
        {"url( \t' my font.ttf '\n)", "my font.ttf"},
        {"local(x), url('a.ttf') format('truetype'), url('b.ttf')", "a.ttf"},
        {"url('it's.ttf')", "it's.ttf"},
        // The capture runs on to the first quote that a closing parenthesis follows.
        {"url('a.ttf'x) url('b.ttf')", "a.ttf'x) url('b.ttf"},
        {"url('')", ""},
        {"fonts/a.ttf", ""},
        {"url(\"a.ttf\")", ""},
        {"url(a.ttf)", ""},
        {"url('a\nb.ttf')", ""},
        {"url('a\nb') url('c')", "c"},
        {"URL('a.ttf')", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getFontPathFromSource(c.first), c.second) << c.first;
        // Running the reference over the same rows shows that the expected values follow from the
        // pattern and not from the implementation.
        EXPECT_EQ(pathByRegex(c.first), c.second) << "the table itself: " << c.first;
    }
}

TEST(FontSource, AgreesWithThePatternOnRandomTexts) {
    // The pieces are fragments of the syntax, so random joins often come close to a match; "u"
    // followed by "rl(" even forms a new opening. At most 12 pieces of up to four characters keep
    // each text within 48 characters, short enough for the regular expression.
    const char* pieces[] = {"url(", "'", " ", "\n", ")", "a", "(", "u", "rl(", "'a'"};
    // The fixed seed repeats the same texts on every run with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int i = 0; i < 20000; ++i) {
        std::string source;
        for (int n = length(random); n > 0; --n) {
            source += pieces[piece(random)];
        }
        ASSERT_EQ(getFontPathFromSource(source), pathByRegex(source)) << source;
    }
}

TEST(FontSource, LongSourcesAreReadWithoutExhaustingTheStack) {
    // One path of 1048576 characters: a matcher that recurses for each character would run out of
    // stack here, so the regular expression is not consulted.
    const std::string path(1 << 20, 'p');
    EXPECT_EQ(getFontPathFromSource("url('" + path + "')"), path);
    std::string quotes;
    for (int i = 0; i < (1 << 16); ++i) {
        // 65536 openings without a single closing parenthesis. No form can match, and a search
        // that rescans the rest from each opening would take quadratic time.
        quotes += "url('x' ";
    }
    EXPECT_EQ(getFontPathFromSource(quotes), "");
}

TEST_F(FontLoading, LoadedFamilyIsMappedAndDrawnUntilUnregistered) {
    std::string errors;
    EXPECT_EQ(loadCapturingErrors("GameFont", "url('VelamoFixtureSerif.ttf')", fixtureFont(), &errors),
              kFixtureFamily);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(getFontFamilyNameMap().count("GameFont"), 1u);
    EXPECT_EQ(getFontFamilyNameMap().at("GameFont"), kFixtureFamily);

    velamo::CanvasRenderingContext2D canvas(200, 40);
    canvas.set_font("20px GameFont");
    velamo_test::PangoReference pango;
    const std::string text = "Fixture";
    const float loaded = canvas.measureText(text).width;
    // The canvas was asked for GameFont but Pango for the real family, so equal widths show that
    // the alias was resolved through the map.
    EXPECT_EQ(loaded, static_cast<float>(pango.width(kFixtureFamily, false, 20, text)));

    velamo_test::Deliveries deliveries(canvas);
    canvas.set_fillStyle("#fff");
    canvas.fillText(text, 0, 30);
    // The auto makes a copy, which is needed because later deliveries change what last() refers
    // to.
    const auto withLoadedFont = deliveries.last();

    velamo::unregisterLoadedFonts();
    EXPECT_TRUE(getFontFamilyNameMap().empty());
    // Passing through 21px makes the 20px string differ from the current one, so the family is
    // looked up again even if setting an unchanged font does nothing.
    canvas.set_font("21px GameFont");
    canvas.set_font("20px GameFont");
    EXPECT_NE(canvas.measureText(text).width, loaded) << "back to the system font";
    canvas.clearRect(0, 0, 200, 40);
    canvas.fillText(text, 0, 30);
    EXPECT_NE(deliveries.last(), withLoadedFont) << "other glyphs";
}

TEST_F(FontLoading, ACopyOfAnInstalledFamilyAddsNoNameButStaysRegistered) {
    std::string errors;
    const std::string copy = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // DejaVu Sans is already installed, so the list of families does not grow, the comparison
    // finds no new name, and no alias is stored. This is not reported as an error.
    EXPECT_EQ(loadCapturingErrors("Copy", "url('DejaVuSans.ttf')", copy, &errors), "");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(getFontFamilyNameMap().count("Copy"), 0u);

    // Its own family name may be mapped too, onto itself.
    EXPECT_EQ(loadCapturingErrors(kFixtureFamily, "url('f.ttf')", fixtureFont(), &errors), kFixtureFamily);
    EXPECT_EQ(getFontFamilyNameMap().at(kFixtureFamily), kFixtureFamily);
}

TEST_F(FontLoading, UnreadableOrFontlessFilesAreReportedAndNothingIsKept) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/velamo-fontloader-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string empty = std::string(dir) + "/empty.ttf";
    const std::string text = std::string(dir) + "/text.ttf";
    std::ofstream(empty).close();
    std::ofstream(text) << "not a font\n";
    const auto before = velamo::getAvailableFontFamilyNames();

    std::string errors;
    EXPECT_EQ(loadCapturingErrors("A", "url('empty.ttf')", empty, &errors), "");
    // The empty and the missing file give the same message, which quotes the source text. The text
    // file can be read but holds no font, so its message quotes the path instead.
    EXPECT_EQ(errors, "load font (url('empty.ttf')) failed!");
    EXPECT_EQ(loadCapturingErrors("A", "url('gone.ttf')", std::string(dir) + "/gone.ttf", &errors), "");
    EXPECT_EQ(errors, "load font (url('gone.ttf')) failed!");
    EXPECT_EQ(loadCapturingErrors("A", "url('text.ttf')", text, &errors), "");
    EXPECT_EQ(errors, "Failed to load font: The file \"" + text + "\" holds no font.");

    EXPECT_TRUE(getFontFamilyNameMap().empty());
    // Comparing the whole list shows that a failed load leaves no family behind.
    EXPECT_EQ(velamo::getAvailableFontFamilyNames(), before);
    std::remove(empty.c_str());
    std::remove(text.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir);
}

} // namespace
