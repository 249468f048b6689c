/*
 * Checks the list of font families and the registering and withdrawing of font files. Registration
 * changes a set shared by the whole process: the family list, lookups by name and text measuring
 * all see it. The tests that register the fixture font therefore withdraw it again, and one of
 * them first requires that it is absent.
 */
#include "shim/coregraphics/FontManager.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/PangoReferenceSupport.h"
#include "shim/coregraphics/TextLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using shim::FontManager;

const char kFixtureFamily[] = "Velamo Fixture Serif";

// Without the environment variable the path is relative, so the tests must then run from the
// directory that contains tests/fixtures.
std::string fixtureFont() {
    const char* root = std::getenv("VELAMO_FIXTURES");
    return std::string(root != nullptr ? root : "tests/fixtures") + "/canvas/VelamoFixtureSerif.ttf";
}

// Asks for the names afresh on each call, so it can be used before and after a registration.
bool listed(const std::string& family) {
    const auto names = FontManager::familyNames();
    return std::find(names.begin(), names.end(), family) != names.end();
}

TEST(FontManager, FamilyNamesAreSortedAndUnique) {
    const auto names = FontManager::familyNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Looking at neighbours is enough to find duplicates, because equal names stand together in a
    // sorted list.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_TRUE(listed("DejaVu Sans"));
    EXPECT_TRUE(listed("Liberation Sans"));
}

TEST(FontManager, RegisteredFileIsLookedUpMeasuredAndWithdrawn) {
    // If the family were already installed, finding it after the registration would prove nothing.
    ASSERT_FALSE(listed(kFixtureFamily));
    ASSERT_FALSE(shim::Font::named(kFixtureFamily, 20.0));
    std::string error;
    const unsigned id = FontManager::registerFontFile(fixtureFont(), &error);
    ASSERT_NE(id, 0u) << error;
    EXPECT_TRUE(listed(kFixtureFamily));

    auto font = shim::Font::named(kFixtureFamily, 20.0);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family(), kFixtureFamily);
    // Created after the registration, so its font map starts out with the fixture font available.
    velamo_test::PangoReference pango;
    const double width = shim::TextLine("Fixture", *font).size().width;
    EXPECT_DOUBLE_EQ(width, pango.width(kFixtureFamily, false, 20.0, "Fixture"));
    // A width unlike the system font's shows that the fixture itself was measured and not a
    // fallback.
    EXPECT_NE(width, shim::TextLine("Fixture", shim::Font::systemFont(20.0)).size().width);

    EXPECT_TRUE(FontManager::unregisterFont(id));
    // An id is good for one withdrawal; the second attempt reports false.
    EXPECT_FALSE(FontManager::unregisterFont(id));
    EXPECT_FALSE(listed(kFixtureFamily));
    EXPECT_FALSE(shim::Font::named(kFixtureFamily, 20.0));
}

TEST(FontManager, WithdrawingOneRegistrationKeepsTheOthers) {
    std::string error;
    const unsigned first = FontManager::registerFontFile(fixtureFont(), &error);
    // The same file registered twice gets two separate ids, and the family stays available until
    // both have been withdrawn.
    const unsigned second = FontManager::registerFontFile(fixtureFont(), &error);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(FontManager::unregisterFont(first));
    EXPECT_TRUE(listed(kFixtureFamily));
    EXPECT_TRUE(shim::Font::named(kFixtureFamily, 20.0));
    EXPECT_TRUE(FontManager::unregisterFont(second));
    EXPECT_FALSE(listed(kFixtureFamily));
}

TEST(FontManager, FilesWithoutAFontAreRefusedWithADescription) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/velamo-fontmanager-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string text = std::string(dir) + "/text.ttf";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is registered.
    std::ofstream(text) << "not a font\n";
    const auto before = FontManager::familyNames();
    // A file with other content and a file that does not exist must give the same result: id 0 and
    // the same message naming the path.
    for (const std::string& path : {text, std::string(dir) + "/missing.ttf"}) {
        std::string error;
        EXPECT_EQ(FontManager::registerFontFile(path, &error), 0u) << path;
        EXPECT_EQ(error, "The file \"" + path + "\" holds no font.");
    }
    EXPECT_EQ(FontManager::familyNames(), before);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(text.c_str());
    rmdir(dir);
}

} // namespace
