/*
 * Turns a font name, or a request for the system face, into a Pango description with a pixel size,
 * and reads family, weight and ascender from it. A name is tried as a PostScript name, then as a
 * family, then as a family with the bold suffix cut off. These steps list installed faces instead
 * of asking fontconfig for its best match, which would nearly always answer. The shared
 * TextEngine's FontCache keeps what they find, misses included, so a search is repeated only once
 * its entry has been dropped.
 */
#include "shim/coregraphics/Font.h"

#include "shim/coregraphics/FontconfigPtr.h"
#include "shim/coregraphics/TextEngine.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

namespace shim {

namespace {

constexpr char kBoldSuffix[] = "-Bold";
// The array counts its terminating zero, so 6 - 1 = 5 characters.
constexpr size_t kBoldSuffixLength = sizeof(kBoldSuffix) - 1;

// Borrows the string's buffer: the result is valid only while `text` lives unchanged.
const FcChar8* fcText(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

// Pango keeps sizes as integers in 1/1024 px: bound them before they get there.
int pangoSize(double size) {
    // Written as a negation because comparisons with NaN are false: NaN ends here along with zero
    // and negative sizes.
    if (!(size > 0.0)) {
        return 0;
    }
    // At most 10000 * 1024 = 10240000, well within an int; 12.5 becomes 12800.
    return static_cast<int>(std::lround(std::min(size, Font::kLargestSize) * PANGO_SCALE));
}

// Lists the installed faces whose `object` has this value. Null means a fontconfig object could
// not be made; no match gives an empty set, so callers test with hasFaces.
FcFontSetPtr listFaces(const char* object, const FcChar8* value) {
    FcPatternPtr pattern(FcPatternCreate());
    FcObjectSetPtr objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, static_cast<char*>(nullptr)));
    if (!pattern || !objects || !FcPatternAddString(pattern.get(), object, value)) {
        return nullptr;
    }
    return FcFontSetPtr(FcFontList(nullptr, pattern.get(), objects.get()));
}

bool hasFaces(const FcFontSetPtr& faces) {
    return faces && faces->nfont > 0;
}

// The first family the configuration binds strongly to `name` that has installed faces: the name
// itself, then the families declared metric-compatible with it. Weak bindings are the generic
// fallbacks every name gets, and would hide that the name itself is unknown.
std::string installedFamilyFor(const std::string& name) {
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, fcText(name))) {
        return {};
    }
    // Applies the configuration's rules, which add the substitute families to the pattern, each
    // with its binding.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcValue value;
    FcValueBinding binding;
    // The value still belongs to the pattern, so the family is copied into the returned string
    // before the pattern goes.
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (binding == FcValueBindingWeak || value.type != FcTypeString) {
            continue;
        }
        if (hasFaces(listFaces(FC_FAMILY, value.u.s))) {
            return reinterpret_cast<const char*>(value.u.s);
        }
    }
    return {};
}

PangoFontDescription* familyDescription(const std::string& family, bool bold) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return description;
}

PangoFontDescription* postScriptDescription(const std::string& name) {
    FcFontSetPtr faces = listFaces(FC_POSTSCRIPT_NAME, fcText(name));
    if (!hasFaces(faces)) {
        return nullptr;
    }
    // The first face wins when several share the name. FALSE leaves the size out, so one cached
    // description serves every size.
    return pango_fc_font_description_from_pattern(faces->fonts[0], FALSE);
}

std::string systemFamily() {
    FcPatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (pattern) {
        FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
        // FcFontMatch expects both substitutions to have been applied to its pattern.
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
        FcChar8* family = nullptr;
        if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
            return reinterpret_cast<const char*>(family);
        }
    }
    // No font at all: Pango still draws its placeholder boxes.
    return "sans-serif";
}

const std::string& cachedSystemFamily() {
    return TextEngine::instance().fontCache().systemFamily(systemFamily);
}

} // namespace

void Font::DescriptionDeleter::operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
}

PangoFontDescription* Font::resolve(const std::string& name) {
    if (PangoFontDescription* description = postScriptDescription(name)) {
        return description;
    }
    std::string family = installedFamilyFor(name);
    if (!family.empty()) {
        return familyDescription(family, false);
    }
    // Strictly longer, so that "-Bold" alone never leaves an empty family. "Arial-Bold" has 10
    // characters: the last 5 match and "Arial" is looked up.
    if (name.size() > kBoldSuffixLength &&
        name.compare(name.size() - kBoldSuffixLength, kBoldSuffixLength, kBoldSuffix) == 0) {
        family = installedFamilyFor(name.substr(0, name.size() - kBoldSuffixLength));
        if (!family.empty()) {
            return familyDescription(family, true);
        }
    }
    return nullptr;
}

std::optional<Font> Font::named(const std::string& name, double size) {
    if (name.empty()) {
        return std::nullopt;
    }
    // The cache owns this description and shares it between sizes. Font takes ownership of what it
    // is given and writes a size into it, hence the copy below.
    const PangoFontDescription* face =
        TextEngine::instance().fontCache().face(name, [&name]() { return resolve(name); });
    if (face == nullptr) {
        return std::nullopt;
    }
    return Font(pango_font_description_copy(face), size);
}

Font Font::systemFont(double size) {
    return Font(familyDescription(cachedSystemFamily(), false), size);
}

Font Font::boldSystemFont(double size) {
    return Font(familyDescription(cachedSystemFamily(), true), size);
}

// Takes ownership of `description`. The size must be set before the ascender is asked for, since
// the cache key includes it and the metrics depend on it. `_size` keeps the requested value, even
// where the description holds a bounded one.
Font::Font(PangoFontDescription* description, double size) : _description(description), _size(size) {
    const char* family = pango_font_description_get_family(description);
    _family = family != nullptr ? family : "";
    _bold = pango_font_description_get_weight(description) >= PANGO_WEIGHT_BOLD;
    pango_font_description_set_absolute_size(description, pangoSize(size));
    TextEngine& engine = TextEngine::instance();
    _ascender = engine.fontCache().ascender(description, [&engine, description]() {
        PangoFontMetrics* metrics = pango_context_get_metrics(engine.context(), description, nullptr);
        const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        return ascent;
    });
}

} // namespace shim
