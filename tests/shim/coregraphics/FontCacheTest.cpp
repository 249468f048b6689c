/*
 * Checks that the font cache runs the callback it is given on a miss and answers from memory
 * afterwards. Counters and deliberately different second callbacks reveal whether a lookup was
 * repeated. Faces, ascenders and the system family are covered, including names with no face and
 * more names than one table may hold.
 */
#include "shim/coregraphics/FontCache.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>

namespace {

using shim::FontCache;

// Returns a new description, which the tests hand to the cache through the callback and do not
// free themselves.
PangoFontDescription* describe(const std::string& family) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    return description;
}

TEST(FontCache, EachNameIsResolvedOnceUntilCleared) {
    FontCache cache;
    int resolved = 0;
    // Counts how often the cache has to ask. A null result stands for a name without a face.
    const auto lookup = [&](const std::string& name) {
        return cache.face(name, [&]() {
            ++resolved;
            return name == "Unknown" ? nullptr : describe(name + " Family");
        });
    };
    const PangoFontDescription* face = lookup("Known");
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(face), "Known Family");
    EXPECT_EQ(lookup("Unknown"), nullptr);
    lookup("Known");
    lookup("Unknown");
    EXPECT_EQ(resolved, 2) << "found and missing names are both remembered";

    // Clearing forgets missing names as well, so the next lookup of Unknown asks again and the
    // count goes from 2 to 3.
    cache.clear();
    lookup("Unknown");
    EXPECT_EQ(resolved, 3);
}

TEST(FontCache, ManyNamesAndSizesStillAnswerRight) {
    FontCache cache;
    // Goes to three times the table limit, so answers must stay right whatever the cache does when
    // a table is full.
    for (size_t i = 0; i < 3 * FontCache::kLargestTable; ++i) {
        const std::string name = "Family" + std::to_string(i);
        const PangoFontDescription* face = cache.face(name, [&]() { return describe(name); });
        ASSERT_STREQ(pango_font_description_get_family(face), name.c_str());
        PangoFontDescription* sized = pango_font_description_copy(face);
        // Starting from i + 1 keeps the first size above zero.
        pango_font_description_set_absolute_size(sized, double(i + 1) * PANGO_SCALE);
        EXPECT_EQ(cache.ascender(sized, [i]() { return double(i); }), double(i));
        // Had the cache measured again, it would have returned -1.
        EXPECT_EQ(cache.ascender(sized, []() { return -1.0; }), double(i)) << "measured once";
        pango_font_description_free(sized);
    }
    int found = 0;
    EXPECT_EQ(cache.systemFamily([&]() { return ++found, std::string("Sans"); }), "Sans");
    // The second callback offers another name, so getting Sans again shows that it was not asked.
    EXPECT_EQ(cache.systemFamily([&]() { return ++found, std::string("Other"); }), "Sans");
    EXPECT_EQ(found, 1);
}

} // namespace
