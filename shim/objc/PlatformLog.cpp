#include "shim/objc/PlatformLog.h"

#include <cstdarg>
#include <cstdio>

namespace shim::objc {

void platformLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace shim::objc
