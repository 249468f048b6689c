#pragma once

#include <string>

namespace shim {

// Whether the desktop has an application registered for a URL scheme: the freedesktop.org
// associations (x-scheme-handler/<scheme>) in the user's and the system's mimeapps.list files and
// the desktop-file caches, found through the XDG base-directory variables. Nothing is run.
class SchemeHandlers {
public:
    static bool hasHandler(const std::string& scheme);
};

} // namespace shim
