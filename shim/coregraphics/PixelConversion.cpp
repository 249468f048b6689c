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

bool translucent(uint32_t pixel) {
    // Alpha 1 to 254; 0 and 255 wrap to 0xffffffff and 254.
    return (pixel >> 24) - 1u < 254u;
}

void convertPixel(uint32_t pixel, const UnpremultiplyTable* table, unsigned char* target) {
    const unsigned a = pixel >> 24;
    unsigned r = (pixel >> 16) & 0xff;
    unsigned g = (pixel >> 8) & 0xff;
    unsigned b = pixel & 0xff;
    if (table != nullptr && translucent(pixel)) {
        const std::array<uint8_t, 256>& row = (*table)[a];
        r = row[r];
        g = row[g];
        b = row[b];
    }
    target[0] = static_cast<unsigned char>(r);
    target[1] = static_cast<unsigned char>(g);
    target[2] = static_cast<unsigned char>(b);
    target[3] = static_cast<unsigned char>(a);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr size_t kBlockPixels = 16;
constexpr size_t kBlockBytes = kBlockPixels * 4;

// 0xAARRGGBB to the word whose little-endian bytes are R, G, B, A.
uint32_t swappedRedAndBlue(uint32_t pixel) {
    return (pixel & 0xff00ff00u) | ((pixel >> 16) & 0xffu) | ((pixel & 0xffu) << 16);
}

// Most of a label is clear or opaque, which needs only the byte order changed: whole blocks of
// such pixels go through a loop the compiler vectorises, and only translucent ones through the table.
size_t convertBlocks(const unsigned char* pixels, size_t end, unsigned char* out, const UnpremultiplyTable* table) {
    size_t offset = 0;
    for (; offset + kBlockBytes <= end; offset += kBlockBytes) {
        uint32_t block[kBlockPixels];
        std::memcpy(block, pixels + offset, kBlockBytes);
        uint32_t swapped[kBlockPixels];
        unsigned anyTranslucent = 0;
        for (size_t k = 0; k < kBlockPixels; ++k) {
            swapped[k] = swappedRedAndBlue(block[k]);
            anyTranslucent |= static_cast<unsigned>(translucent(block[k]));
        }
        std::memcpy(out + offset, swapped, kBlockBytes);
        if (table != nullptr && anyTranslucent != 0) {
            for (size_t k = 0; k < kBlockPixels; ++k) {
                if (translucent(block[k])) {
                    convertPixel(block[k], table, out + offset + k * 4);
                }
            }
        }
    }
    return offset;
}
#else
size_t convertBlocks(const unsigned char*, size_t, unsigned char*, const UnpremultiplyTable*) {
    return 0;
}
#endif

} // namespace

void copyToRGBA(const unsigned char* pixels, size_t byteCount, unsigned char* out, bool unpremultiply) {
    const UnpremultiplyTable* table = unpremultiply ? &unpremultiplyTable() : nullptr;
    const size_t end = byteCount - byteCount % 4;
    for (size_t offset = convertBlocks(pixels, end, out, table); offset < end; offset += 4) {
        convertPixel(pixelAt(pixels, offset), table, out + offset);
    }
}

} // namespace shim
