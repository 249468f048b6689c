/*
 * Memoises font lookups in two tables and one optional: a miss calls the function passed in and
 * stores its result, a hit never calls it. Null faces are stored too, so an unknown name is not
 * searched for again while its entry lasts.
 */
#include "shim/coregraphics/FontCache.h"

#include <pango/pango.h>

namespace shim {

namespace {

// The description's text names family, style, weight and size: one key per face and size.
std::string keyOf(const PangoFontDescription* description) {
    char* text = pango_font_description_to_string(description);
    std::string key = text != nullptr ? text : "";
    g_free(text);
    return key;
}

template <typename Table>
void makeRoom(Table& table) {
    // Runs before an insertion, so a table never exceeds 256 entries. Clearing frees the faces,
    // and pointers handed out earlier then dangle.
    if (table.size() >= FontCache::kLargestTable) {
        table.clear();
    }
}

} // namespace

void FontCache::DescriptionDeleter::operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
}

const PangoFontDescription* FontCache::face(const std::string& name,
                                            const std::function<PangoFontDescription*()>& resolve) {
    auto found = _faces.find(name);
    if (found == _faces.end()) {
        makeRoom(_faces);
        found = _faces.emplace(name, DescriptionPtr(resolve())).first;
    }
    return found->second.get();
}

const std::string& FontCache::systemFamily(const std::function<std::string()>& find) {
    if (!_systemFamily) {
        _systemFamily = find();
    }
    return *_systemFamily;
}

double FontCache::ascender(const PangoFontDescription* sized, const std::function<double()>& measure) {
    // The size is part of the key, so one face at 12 and at 13 pixels gets two entries.
    std::string key = keyOf(sized);
    auto found = _ascenders.find(key);
    if (found == _ascenders.end()) {
        makeRoom(_ascenders);
        found = _ascenders.emplace(std::move(key), measure()).first;
    }
    return found->second;
}

void FontCache::clear() {
    _faces.clear();
    _systemFamily.reset();
    _ascenders.clear();
}

} // namespace shim
