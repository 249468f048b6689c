#include "shim/foundation/FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace shim {

namespace {

std::atomic<int> s_injectedError{0};

// Opens read-only for the flush: fsync needs no write access, and folders open no other way.
bool syncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return false;
    }
    const bool synced = syncDescriptor(fd);
    const int saved = errno;
    close(fd);
    errno = saved;
    return synced;
}

} // namespace

void injectSyncError(int errnoValue) { s_injectedError.store(errnoValue); }

bool syncDescriptor(int fd) {
    if (const int injected = s_injectedError.load()) {
        errno = injected;
        return false;
    }
#if defined(__APPLE__)
    // fsync only reaches the drive's cache there; the full flush is asked for, and plain fsync
    // stands in where a file system does not support it.
    if (fcntl(fd, F_FULLFSYNC) == 0) {
        return true;
    }
#endif
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool syncFile(const std::string& path) { return syncPath(path, O_NOFOLLOW); }

bool syncFolder(const std::string& folder) {
    return syncPath(folder.empty() ? "." : folder, O_DIRECTORY);
}

bool syncFileAndFolder(const std::string& path) {
    return syncFile(path) && syncFolder(folderOf(path));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace shim
