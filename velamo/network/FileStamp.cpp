/*
 * Takes a file's identity, size and times from a single lstat and compares two such readings.
 */
#include "network/FileStamp.h"

#include <sys/stat.h>

namespace velamo {
namespace network {

namespace {

// Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

} // namespace

bool FileStamp::of(const std::string& path, FileStamp* stamp) {
    struct stat info {};
    // On failure the caller's stamp keeps its previous values.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    stamp->_device = uint64_t(info.st_dev);
    stamp->_inode = uint64_t(info.st_ino);
    stamp->_size = int64_t(info.st_size);
    stamp->_modifiedNs = nanoseconds(info.st_mtim);
    stamp->_changedNs = nanoseconds(info.st_ctim);
    return true;
}

bool FileStamp::operator==(const FileStamp& other) const {
    // A default stamp's size of -1 matches no real file.
    return _device == other._device && _inode == other._inode && _size == other._size &&
           _modifiedNs == other._modifiedNs && _changedNs == other._changedNs;
}

} // namespace network
} // namespace velamo
