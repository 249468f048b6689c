/*
 * Converts text between UTF-8 and UTF-16 one character at a time, and checks UTF-8 for legality. A
 * UTF-8 sequence is measured from its lead byte, shown to lie within the input, checked byte by
 * byte and only then decoded. Both converters work on local copies of the caller's cursors and
 * move them only after a whole character has been written, so a stopped conversion can be resumed
 * from where it rests. Illegal UTF-8 is refused under either flag; in the other direction the flag
 * decides what becomes of an unpaired surrogate.
 */
#include "ConvertUTF/ConvertUTF.h"

#include <array>

namespace velamo {

namespace {

constexpr UTF32 kReplacementChar = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxCodePoint = 0x10FFFF;
constexpr UTF32 kHighSurrogateFirst = 0xD800;
constexpr UTF32 kHighSurrogateLast = 0xDBFF;
constexpr UTF32 kLowSurrogateFirst = 0xDC00;
constexpr UTF32 kLowSurrogateLast = 0xDFFF;
constexpr UTF32 kSupplementaryBase = 0x10000;

// Bytes that follow a lead byte; 0xF8 and above announce the obsolete 5- and 6-byte forms.
constexpr std::array<UTF8, 256> makeTrailingBytes() {
    std::array<UTF8, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // Continuation bytes (0x80 to 0xBF) get 0 just as ASCII does, so a count of 0 does not
        // prove a valid lead; isLegalUTF8 tells the two apart.
        table[b] = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    }
    return table;
}
constexpr std::array<UTF8, 256> trailingBytesForUTF8 = makeTrailingBytes();

// Removes the lead-byte marks and continuation marks folded into the plain byte sum.
constexpr UTF32 offsetsFromUTF8[6] = {0x00000000, 0x00003080, 0x000E2080,
                                      0x03C82080, 0xFA082080, 0x82082080};

// Indexed by the total byte count, not by the trailing count as the tables above are; entry 1 is
// zero so that ASCII passes unchanged.
constexpr UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool isHighSurrogate(UTF32 unit) {
    return unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast;
}

bool isLowSurrogate(UTF32 unit) {
    return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

// The second byte narrows the range allowed after four lead bytes: overlong forms,
// encoded surrogates and values above U+10FFFF are all refused here.
bool isLegalSecondByte(UTF8 lead, UTF8 second) {
    // One bound per case is enough because isLegalUTF8 has already confined the second byte to
    // 0x80..0xBF. For example, ED A0 80 would decode to U+D800 and F4 90 80 80 to U+110000.
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second <= 0x9F;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// Legality of a sequence of the given length that is known to lie within the input.
bool isLegalUTF8(const UTF8* source, int length) {
    // The trailing table can announce 5 or 6 bytes, and such lengths are turned away here.
    if (length < 1 || length > 4) {
        return false;
    }
    for (int i = length - 1; i >= 1; --i) {
        if (source[i] < 0x80 || source[i] > 0xBF) {
            return false;
        }
    }
    const UTF8 lead = source[0];
    if (length >= 2 && !isLegalSecondByte(lead, source[1])) {
        return false;
    }
    // Continuation bytes cannot lead; 0xC0 and 0xC1 only give overlong forms.
    return !(lead >= 0x80 && lead <= 0xC1) && lead <= 0xF4;
}

UTF32 decodeLegalSequence(const UTF8* source, int trailing) {
    UTF32 ch = 0;
    for (int i = 0; i <= trailing; ++i) {
        // The marks are summed along with the payload and subtracted once at the end. For C3 A9
        // the sum is (0xC3 << 6) + 0xA9 = 0x3169, and taking off 0x3080 leaves 0xE9.
        ch = (ch << 6) + source[i];
    }
    return ch - offsetsFromUTF8[trailing];
}

// Surrogate values fall in the three-byte range and are not singled out here; 0 means the value is
// beyond the last code point.
int utf8LengthOf(UTF32 ch) {
    if (ch < 0x80) {
        return 1;
    }
    if (ch < 0x800) {
        return 2;
    }
    if (ch < kSupplementaryBase) {
        return 3;
    }
    return ch <= kMaxCodePoint ? 4 : 0;
}

} // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const int trailing = trailingBytesForUTF8[*source];
        // The sequence takes trailing + 1 bytes, so equality already means one byte is missing.
        // This has to precede isLegalUTF8, which reads the full length without knowing where the
        // input ends.
        if (trailing >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUTF8(source, trailing + 1)) {
            result = sourceIllegal;
            break;
        }
        const UTF32 ch = decodeLegalSequence(source, trailing);
        // Room is tested after legality, so illegal input is reported as such even when the target
        // is full.
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp) {
            if (ch >= kHighSurrogateFirst && ch <= kLowSurrogateLast) {
                if (flags == strictConversion) {
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacementChar);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > kMaxCodePoint) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(kReplacementChar);
        } else {
            // Both halves must fit before either is written, so the target never ends in half a
            // pair.
            if (targetEnd - target < 2) {
                result = targetExhausted;
                break;
            }
            // The 20-bit offset is split into two halves of ten bits: U+1F600 gives 0xF600, hence
            // 0xD83D and 0xDE00.
            const UTF32 offset = ch - kSupplementaryBase;
            *target++ = static_cast<UTF16>(kHighSurrogateFirst + (offset >> 10));
            *target++ = static_cast<UTF16>(kLowSurrogateFirst + (offset & 0x3FF));
        }
        // The breaks above skip this step, which leaves the cursor on the first byte of the
        // character that was not converted.
        source += trailing + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = source[0];
        int consumed = 1;
        if (isHighSurrogate(ch)) {
            // A high surrogate at the very end is reported as exhausted under either flag, since
            // its partner may come with the next buffer.
            if (sourceEnd - source < 2) {
                result = sourceExhausted;
                break;
            }
            const UTF32 next = source[1];
            // With the lenient flag an unpaired high surrogate matches neither branch: it keeps
            // its value, counts as one unit and is written as three bytes, 0xD800 becoming ED A0
            // 80.
            if (isLowSurrogate(next)) {
                ch = ((ch - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst) + kSupplementaryBase;
                consumed = 2;
            } else if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
        } else if (isLowSurrogate(ch) && flags == strictConversion) {
            result = sourceIllegal;
            break;
        }
        int bytes = utf8LengthOf(ch);
        if (bytes == 0) {
            ch = kReplacementChar;
            bytes = 3;
        }
        if (targetEnd - target < bytes) {
            result = targetExhausted;
            break;
        }
        // Filled from the last byte back, each continuation byte taking the low six bits.
        for (int i = bytes - 1; i >= 1; --i) {
            target[i] = static_cast<UTF8>(0x80 | (ch & 0x3F));
            ch >>= 6;
        }
        // The loop has shifted out all but the lead byte's bits. U+20AC stores AC, then 82, and
        // the remaining 2 joins 0xE0 to give E2.
        target[0] = static_cast<UTF8>(ch | firstByteMark[bytes]);
        target += bytes;
        source += consumed;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source >= sourceEnd) {
        return false;
    }
    const int length = getNumBytesForUTF8(*source);
    // Keeps isLegalUTF8 from reading past the end when the lead byte promises more than is there.
    if (length > sourceEnd - source) {
        return false;
    }
    return isLegalUTF8(source, length);
}

bool isLegalUTF8String(const UTF8* source, const UTF8* sourceEnd) {
    while (source < sourceEnd) {
        if (!isLegalUTF8Sequence(source, sourceEnd)) {
            return false;
        }
        // The check above has shown that the whole sequence fits, so this step cannot pass
        // sourceEnd. An empty range never enters the loop and counts as legal, whereas
        // isLegalUTF8Sequence refuses one.
        source += getNumBytesForUTF8(*source);
    }
    return true;
}

int getNumBytesForUTF8(UTF8 leadByte) {
    return trailingBytesForUTF8[leadByte] + 1;
}

} // namespace velamo
