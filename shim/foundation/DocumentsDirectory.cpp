/*
 * Answers with the directory that was set or, when there is none, with a default worked out from
 * the environment and the main bundle's path at each call. Neither function creates the directory.
 */
#include "shim/foundation/DocumentsDirectory.h"

#include "shim/foundation/Bundle.h"

#include <cstdlib>
#include <mutex>

namespace shim {

namespace {

std::mutex s_documentsMutex;
std::string s_documentsDirectory;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string defaultDocumentsDirectory() {
    std::string base;
    // A relative XDG_DATA_HOME is passed over as if it were unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    const std::string bundle = Bundle::mainBundle().bundlePath();
    const size_t slash = bundle.find_last_of('/');
    const std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    // Without a bundle the name is empty, and the outer trim turns "/tmp/velamo-mobile/" into
    // "/tmp/velamo-mobile".
    return withoutTrailingSlashes(withoutTrailingSlashes(base) + "/velamo-mobile/" + name);
}

} // namespace

std::string documentsDirectory() {
    {
        // Covers only the set path; the default is built after release, where mainBundle() takes
        // its own lock.
        std::lock_guard<std::mutex> lock(s_documentsMutex);
        if (!s_documentsDirectory.empty()) {
            return s_documentsDirectory;
        }
    }
    return defaultDocumentsDirectory();
}

void setDocumentsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_documentsMutex);
    // An empty path clears the setting, so the default applies again.
    s_documentsDirectory = withoutTrailingSlashes(path);
}

} // namespace shim
