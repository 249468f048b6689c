#include "StorageLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velamo {
namespace extension {

const char* const StorageLock::FILE_NAME = ".update.lock";

StorageLock::StorageLock(const std::string& storagePath) {
    const std::string path = storagePath + FILE_NAME;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // Each open file description locks on its own: two managers in one process exclude each other too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    _fd = fd;
}

StorageLock::~StorageLock() {
    if (_fd >= 0) {
        flock(_fd, LOCK_UN);
        close(_fd);
    }
}

} // namespace extension
} // namespace velamo
