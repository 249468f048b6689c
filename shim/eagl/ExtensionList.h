#pragma once

#include <cstring>

namespace shim {

// Whether the space-separated extension `list` (as EGL and GL report them) holds `name` as a
// whole word, not as a part of a longer name. A null list holds nothing.
inline bool extensionListContains(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

} // namespace shim
