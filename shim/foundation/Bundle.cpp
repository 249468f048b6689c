/*
 * Keeps the main bundle's path under a mutex and finds resources below a bundle's directory.
 * pathForResource() folds the requested path with joinInside(), puts the bundle path in front and
 * returns the result only if something exists there.
 */
#include "shim/foundation/Bundle.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace shim {

namespace {

std::mutex s_mainBundleMutex;
std::string s_mainBundlePath;

// The size check keeps the root: "///" becomes "/", not "".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Folds "." and ".." lexically; false when a ".." would climb above the start.
bool joinInside(const std::string& relative, std::string* joined) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With no slash left, `end` is the size and `start` becomes one more, which ends the loop.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        std::string part = relative.substr(start, end - start);
        if (part == "..") {
            // "a/../b" folds to "/b"; in "a/../../b" the second ".." finds no part left and the
            // lookup fails.
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    joined->clear();
    for (const auto& part : parts) {
        *joined += "/" + part;
    }
    return true;
}

} // namespace

Bundle Bundle::mainBundle() {
    std::lock_guard<std::mutex> lock(s_mainBundleMutex);
    return Bundle(s_mainBundlePath);
}

void Bundle::setMainBundlePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_mainBundleMutex);
    s_mainBundlePath = path;
}

Bundle::Bundle(std::string path) : _path(withoutTrailingSlashes(std::move(path))) {}

std::string Bundle::pathForResource(const std::string& name, const std::string& directory) const {
    std::string inside;
    // An empty result, as from the name "." with no directory, would mean the bundle itself and is
    // refused.
    if (_path.empty() || name.empty() || !joinInside(directory + "/" + name, &inside) ||
        inside.empty()) {
        return "";
    }
    // `inside` starts with a slash, so a root bundle adds nothing, or the path would start with
    // two.
    const std::string full = (_path == "/" ? "" : _path) + inside;
    struct stat st {};
    return stat(full.c_str(), &st) == 0 ? full : "";
}

} // namespace shim
