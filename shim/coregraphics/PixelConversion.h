#pragma once

#include <cstddef>

namespace shim {

// Turns byteCount bytes of BitmapContext pixels into R, G, B, A bytes at `out` (which must
// not overlap them). With unpremultiply each colour c of a pixel with alpha A > 0 becomes
// min(floor(c × 255 ÷ A), 255); pixels with alpha 0 keep their colour; alpha never changes.
void copyToRGBA(const unsigned char* pixels, size_t byteCount, unsigned char* out, bool unpremultiply);

} // namespace shim
