#include "network/StoragePath.h"

#include "shim/foundation/DocumentsDirectory.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace velamo {
namespace network {

std::string StoragePath::resolve(const std::string& storagePath) {
    const std::string fileScheme = "file://";
    if (storagePath.compare(0, fileScheme.size(), fileScheme) == 0 && storagePath.size() > fileScheme.size() &&
        storagePath[fileScheme.size()] == '/') {
        return normalise(storagePath.substr(fileScheme.size()));
    }
    if (!storagePath.empty() && storagePath[0] == '/') {
        return normalise(storagePath);
    }
    return normalise(shim::documentsDirectory() + "/" + storagePath);
}

bool StoragePath::isInside(const std::string& resolved, const std::string& folder) {
    const std::string root = normalise(folder);
    return lexicallyInside(resolved, root, false) && existingFolderInside(resolved, root);
}

bool StoragePath::lexicallyInside(const std::string& path, const std::string& root, bool allowRoot) {
    if (path == root) {
        return allowRoot;
    }
    const std::string prefix = root == "/" ? root : root + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// A symlinked folder inside the root could lead the write elsewhere: the deepest folder that
// exists already must resolve inside the root's own real path. Missing folders are made later.
bool StoragePath::existingFolderInside(const std::string& resolved, const std::string& root) {
    const std::unique_ptr<char, decltype(&::free)> realRoot(::realpath(root.c_str(), nullptr), &::free);
    if (realRoot == nullptr) {
        // No root yet: nothing inside it can be a symlink.
        return true;
    }
    std::string folder = resolved.substr(0, resolved.rfind('/'));
    struct stat info {};
    while (!folder.empty() && ::lstat(folder.c_str(), &info) != 0) {
        folder.erase(folder.rfind('/'));
    }
    const std::unique_ptr<char, decltype(&::free)> realFolder(::realpath(folder.empty() ? "/" : folder.c_str(), nullptr),
                                                              &::free);
    return realFolder != nullptr && lexicallyInside(realFolder.get(), realRoot.get(), true);
}

std::string StoragePath::normalise(const std::string& absolutePath) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= absolutePath.size()) {
        size_t end = absolutePath.find('/', begin);
        if (end == std::string::npos) {
            end = absolutePath.size();
        }
        const std::string part = absolutePath.substr(begin, end - begin);
        if (part == "..") {
            // ".." at the root stays at the root, as the kernel resolves it.
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result += "/" + part;
    }
    return result.empty() ? "/" : result;
}

} // namespace network
} // namespace velamo
