#include "base/VLLog.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace velamo {

namespace {
constexpr int kInitialBufferSize = 16 * 1024;
// Room kept free after the text for the appended line break and the terminator.
constexpr int kReservedTail = 3;
// vsnprintf fails on encoding errors, which no larger buffer cures: give up well before 2^31.
constexpr int kLargestBufferSize = 1 << 20;
} // namespace

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    _log(format, args);
    va_end(args);
}

void _log(const char* format, va_list args) {
    int size = kInitialBufferSize;
    char* buf = nullptr;
    int written = -1;
    while (true) {
        buf = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (buf == nullptr) {
            return;
        }
        // Each attempt formats from its own copy: a va_list is used up by one vsnprintf.
        va_list attempt;
        va_copy(attempt, args);
        written = std::vsnprintf(buf, static_cast<size_t>(size - kReservedTail), format, attempt);
        va_end(attempt);
        if (written >= 0) {
            break;
        }
        std::free(buf);
        if (size >= kLargestBufferSize) {
            return;
        }
        size *= 2;
    }
    const int textLength = written < size - kReservedTail ? written : size - kReservedTail - 1;
    buf[textLength] = '\n';
    buf[textLength + 1] = '\0';
    std::fprintf(stdout, "%s", buf);
    std::fflush(stdout);
    std::free(buf);
}

} // namespace velamo
