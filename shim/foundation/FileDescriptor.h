/*
 * Ties a descriptor's lifetime to an object that can be moved but not copied. Destruction, move
 * assignment and replacement all go through reset(), which closes what was held; a moved-from
 * object holds -1.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace shim {

// Sole owner of an open file descriptor: closes it when it goes. -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other._fd, -1));
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // `fd` must not be the descriptor already held: it would be closed and its number kept.
    void reset(int fd = -1) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = fd;
    }

private:
    int _fd = -1;
};

} // namespace shim
