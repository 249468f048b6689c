/*
 * Stores what a later resume needs at the end of the partial download itself. writeTrailer cuts
 * the file to its body and appends the bytes that trailer builds, while read loads the end of a
 * file and hands it to parse, which works backwards from the magic to the length and then to the
 * text. No state is kept between calls, and failures come back as false.
 */
#include "network/ResumeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velamo {
namespace network {

namespace {

constexpr char kMagic[] = "VLDLRES1";
// Leaves out the array's terminating zero; with the 4-byte length these eight bytes make up
// kFooterSize, 12.
constexpr size_t kMagicSize = 8;

bool parseTotal(const std::string& text, int64_t* total) {
    // Twenty characters hold the longest 64-bit value, sign included. The end check below refuses
    // trailing text such as "12x", and -1 passes as the unknown length.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < -1) {
        return false;
    }
    *total = value;
    return true;
}

bool parseMetadata(std::string_view text, ResumeInfo* info) {
    ResumeInfo parsed;
    bool haveTotal = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Only the first '=' splits the line, so a URL may hold more of them. Unknown keys are
        // skipped, and a repeated key keeps its last value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return false;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        if (key == "url") {
            parsed.url = value;
        } else if (key == "validator") {
            parsed.validator = value;
        } else if (key == "total") {
            haveTotal = parseTotal(value, &parsed.totalLength);
            if (!haveTotal) {
                return false;
            }
        }
    }
    if (parsed.url.empty() || !haveTotal) {
        return false;
    }
    *info = std::move(parsed);
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool ResumeFile::parse(std::string_view tail, uint64_t fileSize, ResumeInfo* info, uint64_t* bodyLength) {
    if (tail.size() < kFooterSize || tail.size() > fileSize ||
        tail.substr(tail.size() - kMagicSize) != std::string_view(kMagic, kMagicSize)) {
        return false;
    }
    const auto* footer = reinterpret_cast<const unsigned char*>(tail.data() + tail.size() - kFooterSize);
    const uint32_t metaLength = uint32_t(footer[0]) | uint32_t(footer[1]) << 8 | uint32_t(footer[2]) << 16 |
                                uint32_t(footer[3]) << 24;
    // Both limits come before the subtractions below, which are unsigned and would wrap. A
    // 1000-byte file with 88 bytes of metadata gives a body of 1000 - 12 - 88 = 900.
    if (metaLength > kMaxMetadata || metaLength > tail.size() - kFooterSize) {
        return false;
    }
    const std::string_view metadata = tail.substr(tail.size() - kFooterSize - metaLength, metaLength);
    if (!parseMetadata(metadata, info)) {
        return false;
    }
    *bodyLength = fileSize - kFooterSize - metaLength;
    return true;
}

bool ResumeFile::read(const std::string& path, ResumeInfo* info, uint64_t* bodyLength) {
    // Never through a link, and never blocked on a FIFO left at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string tail;
    if (ok) {
        const uint64_t size = uint64_t(st.st_size);
        // At most 65548 bytes are read, however long the body is. An empty file reads nothing and
        // is then refused by parse.
        const uint64_t want = size < kMaxMetadata + kFooterSize ? size : kMaxMetadata + kFooterSize;
        tail.resize(want);
        ok = ::pread(fd, tail.data(), want, off_t(size - want)) == ssize_t(want) &&
             parse(tail, size, info, bodyLength);
    }
    ::close(fd);
    return ok;
}

std::string ResumeFile::trailer(const ResumeInfo& info) {
    std::string meta = "url=" + info.url + "\nvalidator=" + info.validator + "\ntotal=" +
                       std::to_string(info.totalLength) + "\n";
    // Taken before the footer is added, so it counts the text alone: 26 bytes of text store 1A 00
    // 00 00.
    const uint32_t length = uint32_t(meta.size());
    for (int shift = 0; shift < 32; shift += 8) {
        meta.push_back(char((length >> shift) & 0xFF));
    }
    meta.append(kMagic, kMagicSize);
    return meta;
}

bool ResumeFile::writeTrailer(int fd, uint64_t bodyLength, const ResumeInfo& info) {
    const std::string bytes = trailer(info);
    // The size is checked first, so metadata that is too long leaves the file untouched. ftruncate
    // does not move the file offset, hence the lseek.
    return bytes.size() - kFooterSize <= kMaxMetadata && ::ftruncate(fd, off_t(bodyLength)) == 0 &&
           ::lseek(fd, off_t(bodyLength), SEEK_SET) == off_t(bodyLength) && writeAll(fd, bytes.data(), bytes.size());
}

} // namespace network
} // namespace velamo
