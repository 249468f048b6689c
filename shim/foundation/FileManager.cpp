/*
 * Checks for paths and creates directories with stat() and mkdir(). createDirectoryAtPath() walks
 * the parents from the top when asked, then makes the last directory; a failure midway leaves the
 * parents already made in place.
 */
#include "shim/foundation/FileManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace shim {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeOne(const std::string& path, std::string* error) {
    // An existing directory is a success, even when another process made it just before this call.
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isDirectory(path))) {
        return true;
    }
    if (error != nullptr) {
        *error = std::strerror(errno);
    }
    return false;
}

} // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        std::string* error) const {
    if (path.empty()) {
        if (error != nullptr) {
            *error = std::strerror(ENOENT);
        }
        return false;
    }
    if (withIntermediateDirectories) {
        // The search starts at 1 to skip the leading slash. For "/a/b/c" the loop handles "/a" and
        // "/a/b", and the final makeOne() makes the whole path.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string parent = path.substr(0, slash);
            if (isDirectory(parent)) {
                continue;
            }
            // Something other than a directory is in the way; makeOne() would report it as already
            // existing, which hides the reason.
            if (fileExistsAtPath(parent)) {
                if (error != nullptr) {
                    *error = std::strerror(ENOTDIR);
                }
                return false;
            }
            if (!makeOne(parent, error)) {
                return false;
            }
        }
    }
    return makeOne(path, error);
}

} // namespace shim
