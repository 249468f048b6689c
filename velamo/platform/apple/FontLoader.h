#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

// Script family name → platform family name of the font `loadFont` registered for it.
using FontFamilyNameMap = std::unordered_map<std::string, std::string>;

// The process-wide map; the canvas reads it when no font answers to a family name.
FontFamilyNameMap& getFontFamilyNameMap();

// The platform's family names in its order; names of 256 bytes or more are left out.
std::vector<std::string> getAvailableFontFamilyNames();

// The family that a registration added: the first name of `after` missing from `before`;
// empty when `after` is not longer.
std::string getFontFamilyByCompareAvailableFontFamilyNames(const std::vector<std::string>& before,
                                                           const std::vector<std::string>& after);

// The path inside a CSS source "url('path')" (blanks around the path dropped); empty when the
// source has no such form.
std::string getFontPathFromSource(const std::string& source);

// Registers the font file at `fullPath` (found for `source`) and maps `originalFamilyName` to the
// family it adds. Returns that family, or empty after printing the reason to standard error:
// "load font (%s) failed!" with the source when the file has no data, "Failed to load font: %s"
// when no font is made or registered. A font that adds no new family stays registered.
std::string loadFontFile(const std::string& originalFamilyName, const std::string& source,
                         const std::string& fullPath);

// Unregisters every font loadFontFile registered and empties the map (before each script-engine
// cleanup).
void unregisterLoadedFonts();

} // namespace velamo
