/*
 * Checks PKM headers and reads their fields straight from the raw bytes at fixed offsets. No
 * function takes a length, so the caller must have made sure that 16 bytes are there. The getters
 * do no checking of their own and mean something only after the matching is_valid function has
 * returned non-zero.
 */
#include "platform/ImagePKM.h"

#include <cstring>

namespace {

constexpr int kFormatOffset = 6;
constexpr int kPaddedWidthOffset = 8;
constexpr int kPaddedHeightOffset = 10;
constexpr int kWidthOffset = 12;
constexpr int kHeightOffset = 14;

uint32_t readBEUint16(const unsigned char* bytes) { return (uint32_t(bytes[0]) << 8) | bytes[1]; }

// The >= tests come first because the subtraction is unsigned and would wrap. A width of 13
// accepts padded widths 13 to 16; 12 and 17 fail.
bool paddingFits(const unsigned char* header) {
    const uint32_t paddedWidth = readBEUint16(header + kPaddedWidthOffset);
    const uint32_t paddedHeight = readBEUint16(header + kPaddedHeightOffset);
    const uint32_t width = readBEUint16(header + kWidthOffset);
    const uint32_t height = readBEUint16(header + kHeightOffset);
    return paddedWidth >= width && paddedWidth - width < 4 && paddedHeight >= height &&
           paddedHeight - height < 4;
}

} // namespace

extern "C" {

uint32_t etc1_pkm_is_valid(const unsigned char* header) {
    return std::memcmp(header, "PKM 10", 6) == 0 && readBEUint16(header + kFormatOffset) == 0 &&
           paddingFits(header);
}

// Since 1 and 3 are the only formats accepted, a caller may tell them apart with a single
// comparison.
uint32_t etc2_pkm_is_valid(const unsigned char* header) {
    const uint32_t format = readBEUint16(header + kFormatOffset);
    return std::memcmp(header, "PKM 20", 6) == 0 && (format == 1 || format == 3) && paddingFits(header);
}

uint32_t etc1_pkm_get_width(const unsigned char* header) { return readBEUint16(header + kWidthOffset); }
uint32_t etc1_pkm_get_height(const unsigned char* header) { return readBEUint16(header + kHeightOffset); }
uint32_t etc2_pkm_get_width(const unsigned char* header) { return readBEUint16(header + kWidthOffset); }
uint32_t etc2_pkm_get_height(const unsigned char* header) { return readBEUint16(header + kHeightOffset); }
uint32_t etc2_pkm_get_format(const unsigned char* header) { return readBEUint16(header + kFormatOffset); }

} // extern "C"
