#include "shim/coregraphics/PixelConversion.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace shim {

namespace {

// kUnpremultiplied[a][c]: the straight colour of premultiplied colour c at alpha a.
using UnpremultiplyTable = std::array<std::array<uint8_t, 256>, 256>;

UnpremultiplyTable makeUnpremultiplyTable() {
    UnpremultiplyTable table{};
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned straight = a == 0 ? c : c * 255 / a;
            table[a][c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
        }
    }
    return table;
}

const UnpremultiplyTable& unpremultiplyTable() {
    static const UnpremultiplyTable table = makeUnpremultiplyTable();
    return table;
}

uint32_t pixelAt(const unsigned char* pixels, size_t offset) {
    uint32_t pixel;
    std::memcpy(&pixel, pixels + offset, sizeof pixel);
    return pixel;
}

} // namespace

void copyToRGBA(const unsigned char* pixels, size_t byteCount, unsigned char* out, bool unpremultiply) {
    const UnpremultiplyTable& table = unpremultiplyTable();
    const size_t end = byteCount - byteCount % 4;
    for (size_t offset = 0; offset < end; offset += 4) {
        const uint32_t pixel = pixelAt(pixels, offset);
        const unsigned a = pixel >> 24;
        unsigned r = (pixel >> 16) & 0xff;
        unsigned g = (pixel >> 8) & 0xff;
        unsigned b = pixel & 0xff;
        // Opaque and clear pixels (most of a label) need no division.
        if (unpremultiply && a != 0 && a != 255) {
            const std::array<uint8_t, 256>& row = table[a];
            r = row[r];
            g = row[g];
            b = row[b];
        }
        unsigned char* target = out + offset;
        target[0] = static_cast<unsigned char>(r);
        target[1] = static_cast<unsigned char>(g);
        target[2] = static_cast<unsigned char>(b);
        target[3] = static_cast<unsigned char>(a);
    }
}

} // namespace shim
