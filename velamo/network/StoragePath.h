#pragma once

#include <string>

namespace velamo {
namespace network {

// Where a file task's storage path lands. The check and the write use the same normalised path, so
// ".", ".." and repeated slashes can never name a file other than the one that was checked.
class StoragePath {
public:
    // Absolute paths (or file URLs of them) as they are, others inside Documents; then normalised
    // lexically, without following symlinks.
    static std::string resolve(const std::string& storagePath);
    // Whether the resolved path names a file strictly inside `folder` (the folder itself is not),
    // and its deepest existing folder, symlinks followed, lies there too.
    static bool isInside(const std::string& resolved, const std::string& folder);

private:
    static std::string normalise(const std::string& absolutePath);
    static bool lexicallyInside(const std::string& path, const std::string& root, bool allowRoot);
    static bool existingFolderInside(const std::string& resolved, const std::string& root);
};

} // namespace network
} // namespace velamo
