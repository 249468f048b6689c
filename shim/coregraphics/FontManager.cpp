/*
 * Adds font files to fontconfig's application fonts and lists the family names now available.
 * Registered paths are remembered under their ids, because withdrawing one means clearing all
 * application fonts and adding the rest again. After either change TextEngine is told, so that
 * cached lookups do not outlive the font set they came from.
 */
#include "shim/coregraphics/FontManager.h"

#include "shim/coregraphics/FontconfigPtr.h"
#include "shim/coregraphics/TextEngine.h"

#include <map>
#include <set>

namespace shim {

namespace {

struct Registrations {
    unsigned lastId = 0;
    std::map<unsigned, std::string> paths;
};

Registrations& registrations() {
    static Registrations registered;
    return registered;
}

const FcChar8* fcPath(const std::string& path) {
    return reinterpret_cast<const FcChar8*>(path.c_str());
}

bool holdsFont(const std::string& path) {
    int count = 0;
    // Only the file's first face is queried; `count` is required by the call and not used.
    FcPatternPtr face(FcFreeTypeQuery(fcPath(path), 0, nullptr, &count));
    return face != nullptr;
}

} // namespace

std::vector<std::string> FontManager::familyNames() {
    FcPatternPtr all(FcPatternCreate());
    FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr)));
    FcFontSetPtr faces(all && objects ? FcFontList(nullptr, all.get(), objects.get()) : nullptr);
    std::set<std::string> names;
    for (int i = 0; faces && i < faces->nfont; ++i) {
        FcChar8* family = nullptr;
        // A face can carry several family names, for instance in different languages; the set
        // removes duplicates and sorts them.
        for (int id = 0; FcPatternGetString(faces->fonts[i], FC_FAMILY, id, &family) == FcResultMatch; ++id) {
            names.insert(reinterpret_cast<const char*>(family));
        }
    }
    return {names.begin(), names.end()};
}

unsigned FontManager::registerFontFile(const std::string& path, std::string* error) {
    if (!holdsFont(path)) {
        *error = "The file \"" + path + "\" holds no font.";
        return 0;
    }
    if (!FcConfigAppFontAddFile(nullptr, fcPath(path))) {
        *error = "The font configuration refused the file \"" + path + "\".";
        return 0;
    }
    TextEngine::instance().fontsChanged();
    Registrations& registered = registrations();
    // Incremented first, so ids start at 1 and 0 stays free to mean failure. A path registered
    // twice gets two ids, and its font stays until both are withdrawn.
    const unsigned id = ++registered.lastId;
    registered.paths.emplace(id, path);
    return id;
}

bool FontManager::unregisterFont(unsigned id) {
    Registrations& registered = registrations();
    if (registered.paths.erase(id) == 0) {
        return false;
    }
    // Fontconfig cannot drop one application font: rebuild the set from the others.
    FcConfigAppFontClear(nullptr);
    for (const auto& entry : registered.paths) {
        FcConfigAppFontAddFile(nullptr, fcPath(entry.second));
    }
    TextEngine::instance().fontsChanged();
    return true;
}

} // namespace shim
