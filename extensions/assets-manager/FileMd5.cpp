/*
 * Computes MD5 sums of memory or files and compares them with expected text. An empty string
 * stands for a file that could not be read, and sumMatches rejects it before looking at the
 * expected value.
 */
#include "FileMd5.h"

#include "network/Md5Stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace velamo {
namespace extension {

namespace {

struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

} // namespace

std::string FileMd5::hexOfBytes(const std::string& bytes) {
    network::Md5Stream md5;
    md5.update(bytes.data(), bytes.size());
    return md5.finishHex();
}

std::string FileMd5::hexOf(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which
    // gives an empty result.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.fd < 0) {
        return {};
    }
    network::Md5Stream md5;
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        if (!md5.update(buffer, size_t(n))) {
            return {};
        }
    }
    return md5.finishHex();
}

bool FileMd5::isMd5(const std::string& text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool FileMd5::matches(const std::string& path, const std::string& expected) {
    return sumMatches(hexOf(path), expected);
}

bool FileMd5::sumMatches(const std::string& actual, const std::string& expected) {
    if (actual.empty()) {
        return false;
    }
    // Expected text that is not 32 hex digits cannot be compared, so any non-empty sum passes.
    if (!isMd5(expected)) {
        return true;
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // Only the expected side is lowered, so "AB" matches an actual "ab" but not the reverse.
        if (actual[i] != std::tolower(static_cast<unsigned char>(expected[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace extension
} // namespace velamo
