#pragma once

#include <string>

namespace shim {

// File-system queries and changes on absolute paths.
class FileManager {
public:
    static FileManager& defaultManager();

    // True for an existing file or directory (symbolic links followed).
    bool fileExistsAtPath(const std::string& path) const;
    // Creates the directory (and, when asked, its missing parents); an existing directory counts
    // as created. On failure *error (when given) describes why.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               std::string* error) const;
};

} // namespace shim
