#include "base/csscolorparser.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Any text must give a colour whose alpha lies in 0 to 1, and parsing must finish.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CSSColorParser::Color colour = CSSColorParser::parse(text);
    if (!(colour.a >= 0.0f && colour.a <= 1.0f)) {
        __builtin_trap();
    }
    return 0;
}
