/*
 * Formats printf-style text and converts or filters UTF-8. The two strict converters hand a
 * ConvertUTF function to utfConvert, which manages the buffers, while UTF8LooseFix keeps whatever
 * is legal instead of failing.
 */
#include "base/vlUTF8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velamo {
namespace StringUtils {

namespace {

// Longest formatted text plus its terminating zero.
constexpr size_t kFormatBufferSize = 100 * 1024;
// Most formatted texts fit here, sparing the heap buffer.
constexpr size_t kFormatStackSize = 512;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

std::string formatArgs(const char* format, va_list args) {
    char small[kFormatStackSize];
    va_list firstPass;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
    // fresh for the second pass.
    va_copy(firstPass, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, firstPass);
    va_end(firstPass);
    if (needed < 0) {
        return {};
    }
    // The count excludes the terminating zero: 511 characters still fit, 512 go to the heap.
    if (static_cast<size_t>(needed) < sizeof(small)) {
        return std::string(small);
    }

    const size_t size = std::min(static_cast<size_t>(needed) + 1, kFormatBufferSize);
    std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) {
        return {};
    }
    std::vsnprintf(buffer.get(), size, format, args);
    // Up to the first zero byte, so a formatted '\0' ends the text.
    return std::string(buffer.get());
}

} // namespace

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = formatArgs(format, args);
    va_end(args);
    return result;
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16) {
    return utfConvert(utf8, outUtf16, ConvertUTF8toUTF16);
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8) {
    return utfConvert(utf16, outUtf8, ConvertUTF16toUTF8);
}

void UTF8LooseFix(const std::string& in, std::string& out) {
    const auto* p = reinterpret_cast<const UTF8*>(in.data());
    const auto* end = p + in.length();
    while (p < end) {
        // The check includes that the sequence ends by end, so the append stays inside the input.
        // 'a', 0xFF, 'b' comes out as "ab".
        if (isLegalUTF8Sequence(p, end)) {
            const int length = getNumBytesForUTF8(*p);
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
            p += length;
        } else {
            ++p;
        }
    }
}

} // namespace StringUtils
} // namespace velamo
