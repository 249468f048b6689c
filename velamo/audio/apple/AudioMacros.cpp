#include "velamo/audio/apple/AudioMacros.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace velamo {

void audioLog(char level, const char* tag, int line, const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // One write per line so lines from decode and rotate threads never interleave.
    const std::string text = std::string(1, level) + "/" + tag + " (" + std::to_string(line) + "): " + message + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace velamo
