#pragma once

// What tells one state of a file's content from another without reading it: the inode, its size,
// and the modification and change times that every write to it (and every change of its inode)
// moves. A file whose stamp is unchanged still holds the bytes it held when the stamp was taken.

#include <cstdint>
#include <string>

namespace velamo {
namespace network {

class FileStamp {
public:
    // The stamp of the regular file at `path` (not following a symbolic link); false when there is none.
    static bool of(const std::string& path, FileStamp* stamp);

    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }

private:
    uint64_t _device = 0;
    uint64_t _inode = 0;
    int64_t _size = -1;
    int64_t _modifiedNs = 0;
    int64_t _changedNs = 0;
};

} // namespace network
} // namespace velamo
