#pragma once

#include <cstdint>

namespace velamo {

// Values of sImageTGA::loadStatus.
enum TGALoadStatus : int32_t {
    TGA_LOADED = 0,
    TGA_PIXELS_UNREAD = 2,      // pixel data missing or unreadable
    TGA_COLOUR_MAPPED = 3,      // image type 1, not supported
    TGA_HEADER_OR_MEMORY = 4,   // header short or out of range, or no memory
    TGA_UNSUPPORTED_TYPE = 5,   // any type but 2, 3 and 10
};

// A TGA file being loaded; tgaLoadBuffer mallocs it and the caller frees it with free. Only a
// record with loadStatus TGA_LOADED owns pixelData.
struct sImageTGA {
    int32_t loadStatus;
    uint8_t imageType;
    uint8_t bitsPerPixel;
    int16_t width;
    int16_t height;
    unsigned char* pixelData;
    int32_t flipPending;
    // After the 18-byte header, the image ID and any colour map.
    int64_t pixelDataOffset;
    // Alpha bits per pixel, from the image descriptor.
    uint8_t alphaBits;
};

// Loads uncompressed true-colour (2) and grey (3) and run-length true-colour (10) images. Pixels
// come out red, green, blue(, alpha); 16-bit ones as RGB5A1 words in host order. Null only when
// buffer is null or the record cannot be allocated.
sImageTGA* tgaLoadBuffer(const unsigned char* buffer, int64_t size);

bool tgaLoadHeader(const unsigned char* buffer, uint64_t size, sImageTGA* info);
bool tgaLoadImageData(const unsigned char* buffer, uint64_t size, sImageTGA* info);
// Data that ends early leaves the pixels it does not reach zero.
bool tgaLoadRLEImageData(const unsigned char* buffer, uint64_t size, sImageTGA* info);
// Reverses the row order; flipPending stays 1 when no row buffer could be allocated.
void tgaFlipImage(sImageTGA* info);

} // namespace velamo
