/*
 * Small helpers for number parsing, wall-clock time and power-of-two rounding, independent of each
 * other.
 */
#include "base/vlUtils.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velamo {
namespace utils {

namespace {
constexpr size_t kAtofBufferSize = 256;
// The point plus seven characters after it.
constexpr size_t kKeptAfterPoint = 8;
} // namespace

double atof(const char* str) {
    if (str == nullptr) {
        return 0.0;
    }
    char buf[kAtofBufferSize];
    std::strncpy(buf, str, kAtofBufferSize - 1);
    // strncpy adds no terminator when the text fills the buffer.
    buf[kAtofBufferSize - 1] = '\0';
    char* dot = std::strchr(buf, '.');
    // Cuts only if the position lies inside buf: "3.14159265" becomes "3.1415926".
    if (dot != nullptr && static_cast<size_t>(dot - buf) + kKeptAfterPoint < kAtofBufferSize) {
        dot[kKeptAfterPoint] = '\0';
    }
    return std::atof(buf);
}

double gettime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

int nextPOT(int x) {
    if (x <= 0) {
        return 0;  // also keeps INT32_MIN - 1 from wrapping to a positive value
    }
    // Subtracting 1 first keeps exact powers unchanged. The shifts then fill every bit below the
    // highest: 20 becomes 19, then 31, and returns 32.
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(x) - 1u);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
}

} // namespace utils
} // namespace velamo
