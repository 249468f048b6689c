#pragma once

#include "ConvertUTF/ConvertUTF.h"

#include <string>
#include <utility>

namespace velamo {
namespace StringUtils {

// The buffer unit type behind each character type of the string types.
template <typename CharT>
struct ConvertTrait;

template <>
struct ConvertTrait<char> {
    using ArgType = UTF8;
};

template <>
struct ConvertTrait<char16_t> {
    using ArgType = UTF16;
};

// printf-style formatting; output longer than 102399 characters is cut there, and a
// formatted zero character ends the text.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Strict conversion of a whole text with one of the buffer functions. An empty source
// clears the output; on failure the output keeps its previous content.
template <typename From, typename To, typename FromTrait = ConvertTrait<typename From::value_type>,
          typename ToTrait = ConvertTrait<typename To::value_type>>
bool utfConvert(const From& from, To& to,
                ConversionResult (*cvtfunc)(const typename FromTrait::ArgType**, const typename FromTrait::ArgType*,
                                            typename ToTrait::ArgType**, typename ToTrait::ArgType*,
                                            ConversionFlags)) {
    static_assert(sizeof(typename FromTrait::ArgType) == sizeof(typename From::value_type),
                  "source unit width");
    static_assert(sizeof(typename ToTrait::ArgType) == sizeof(typename To::value_type), "target unit width");

    if (from.empty()) {
        to.clear();
        return true;
    }

    // 4 bytes cover any source unit: 2 UTF-16 units per UTF-8 byte, 4 UTF-8 bytes per UTF-16 unit.
    constexpr size_t kMostBytesPerSourceUnit = 4;
    To working(from.length() * kMostBytesPerSourceUnit / sizeof(typename To::value_type), 0);

    auto* source = reinterpret_cast<const typename FromTrait::ArgType*>(from.data());
    auto* sourceEnd = source + from.length();
    auto* targetBegin = reinterpret_cast<typename ToTrait::ArgType*>(&working[0]);
    auto* target = targetBegin;
    if (cvtfunc(&source, sourceEnd, &target, targetBegin + working.length(), strictConversion) != conversionOK) {
        return false;
    }
    working.resize(static_cast<size_t>(target - targetBegin));
    to = std::move(working);
    return true;
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);

// Appends to output every legal UTF-8 sequence of input, dropping the other bytes one at a
// time. Output is not cleared first.
void UTF8LooseFix(const std::string& in, std::string& out);

} // namespace StringUtils
} // namespace velamo
