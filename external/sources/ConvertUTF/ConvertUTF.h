#pragma once

#include <cstdint>

namespace velamo {

// Code units of the two encodings and a code point.
using UTF8 = unsigned char;
using UTF16 = char16_t;  // char16_t itself, so std::u16string data needs no aliasing cast
using UTF32 = std::uint32_t;

static_assert(sizeof(UTF8) == 1 && sizeof(UTF16) == 2, "UTF unit widths");

enum ConversionResult {
    conversionOK = 0,     // all input converted
    sourceExhausted = 1,  // input ends inside a character
    targetExhausted = 2,  // output buffer full
    sourceIllegal = 3     // illegal input
};

enum ConversionFlags {
    strictConversion = 0,
    lenientConversion = 1
};

// Buffer conversions. Both cursors are advanced past what was converted; on any result
// other than conversionOK the source cursor rests on the first unit of the character that
// stopped the conversion.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);

// True when the sequence announced by *source lies wholly before sourceEnd and is legal
// UTF-8. Reads nothing at or past sourceEnd; false when source is not before sourceEnd.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// True when [source, sourceEnd) is wholly legal UTF-8, ending on a sequence's last byte.
bool isLegalUTF8String(const UTF8* source, const UTF8* sourceEnd);

// Total length (1 to 6) of the sequence that a lead byte announces.
int getNumBytesForUTF8(UTF8 leadByte);

} // namespace velamo
