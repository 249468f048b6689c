#pragma once

#include <string>
#include <vector>

namespace shim {

// Fonts registered from files for this process, on top of the installed ones. Main thread only.
class FontManager {
public:
    // Every family name of the installed and registered faces, each once, in byte order.
    static std::vector<std::string> familyNames();

    // Registers the font file at `path` for this process; later lookups, measuring and drawing
    // see its faces. Returns the registration's id, or 0 with a description in `error` when
    // the file holds no font or the registration is refused.
    static unsigned registerFontFile(const std::string& path, std::string* error);

    // Withdraws one registration; false when the id is not registered.
    static bool unregisterFont(unsigned id);
};

} // namespace shim
