#pragma once

#include <cstdint>

// The 16-byte PKM header of ETC1 ("PKM 10") and ETC2 ("PKM 20") data: big-endian 16-bit format,
// padded width and height, then width and height.
extern "C" {

// Non-zero when the magic, the format (0 for ETC1; 1 or 3 for ETC2) and the padding (under 4 pixels
// on each side) are right.
uint32_t etc1_pkm_is_valid(const unsigned char* header);
uint32_t etc2_pkm_is_valid(const unsigned char* header);

uint32_t etc1_pkm_get_width(const unsigned char* header);
uint32_t etc1_pkm_get_height(const unsigned char* header);
uint32_t etc2_pkm_get_width(const unsigned char* header);
uint32_t etc2_pkm_get_height(const unsigned char* header);
uint32_t etc2_pkm_get_format(const unsigned char* header);

} // extern "C"
