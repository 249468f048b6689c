/*
 * Decodes TGA bytes into a heap record with tightly packed pixels. tgaLoadBuffer reads the header,
 * turns away types and sizes it does not take, then calls loadPixels, which allocates the buffer,
 * fills it through the raw or the run-length reader, converts 16-bit colour and flips the rows if
 * asked. The steps share the record, so the header must be read and pixelData allocated before a
 * reader runs. Failures are told through loadStatus, and pixelData is released unless loading
 * succeeded.
 */
#include "platform/ImageTGA.h"

#include "platform/VLImage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace velamo {

namespace {

constexpr uint64_t kHeaderSize = 18;
constexpr int kMaxPixelBytes = 4;

uint16_t readLE16(const unsigned char* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

int bytesPerPixel(const sImageTGA* info) { return info->bitsPerPixel / 8; }

int64_t pixelBufferSize(const sImageTGA* info) {
    // Widened before multiplying: 32767 x 32767 x 4 does not fit a 32-bit int.
    return int64_t(info->width) * info->height * bytesPerPixel(info);
}

// Stored blue, green, red: swap to red, green, blue.
void swapRedBlue(unsigned char* pixel, int size) {
    if (size >= 3) {
        std::swap(pixel[0], pixel[2]);
    }
}

// The file's 16-bit pixels are little-endian A1 R5 G5 B5; GL reads R5 G5 B5 A1 words.
void convertToRGB5A1(sImageTGA* info) {
    // With no alpha bits declared the stored top bit carries no meaning, so every pixel is made
    // opaque.
    const bool opaque = info->alphaBits == 0;
    const int64_t count = int64_t(info->width) * info->height;
    unsigned char* pixel = info->pixelData;
    for (int64_t i = 0; i < count; ++i, pixel += 2) {
        const uint16_t stored = readLE16(pixel);
        const uint16_t red = (stored >> 10) & 0x1F;
        const uint16_t green = (stored >> 5) & 0x1F;
        const uint16_t blue = stored & 0x1F;
        const uint16_t alpha = opaque ? 1 : stored >> 15;
        // Each colour moves up one bit to free bit 0 for alpha: opaque pure red, 0xFC00 in the
        // file, has red 31 and alpha 1 and becomes 0xF801.
        const uint16_t word = uint16_t((red << 11) | (green << 6) | (blue << 1) | alpha);
        std::memcpy(pixel, &word, sizeof word);
    }
}

// Run-length data covers at most 128 pixels with each packet of 1 + pixel-size bytes: data too short
// for that is refused before the pixel buffer is allocated.
bool runLengthDataCanCover(int64_t size, const sImageTGA* info) {
    const int64_t available = size - info->pixelDataOffset;
    // Rounded up, so 129 pixels need two packets; at 4 bytes per pixel a packet takes 5 bytes, and
    // fewer than 10 available bytes are refused.
    const int64_t packets = (int64_t(info->width) * info->height + 127) / 128;
    return available > 0 && packets <= available / (1 + bytesPerPixel(info));
}

int32_t loadPixels(const unsigned char* buffer, int64_t size, sImageTGA* info) {
    if (info->imageType == 10 && !runLengthDataCanCover(size, info)) {
        return TGA_PIXELS_UNREAD;
    }
    // The extra byte keeps the request above zero when there are no pixels, so a null result can
    // only mean that memory ran out.
    info->pixelData = static_cast<unsigned char*>(std::calloc(size_t(pixelBufferSize(info)) + 1, 1));
    if (info->pixelData == nullptr) {
        return TGA_HEADER_OR_MEMORY;
    }
    const bool loaded = info->imageType == 10 ? tgaLoadRLEImageData(buffer, uint64_t(size), info)
                                              : tgaLoadImageData(buffer, uint64_t(size), info);
    if (!loaded) {
        return TGA_PIXELS_UNREAD;
    }
    // Type 3 is grey: its 16-bit pixels hold no colour fields to rearrange and stay as stored.
    if (info->bitsPerPixel == 16 && info->imageType != 3) {
        convertToRGB5A1(info);
    }
    if (info->flipPending == 1) {
        tgaFlipImage(info);
        // tgaFlipImage returns nothing; a flag that is still set is the only sign that it could
        // not get its row buffer.
        if (info->flipPending == 1) {
            return TGA_HEADER_OR_MEMORY;
        }
    }
    return TGA_LOADED;
}

} // namespace

// Fills the record from the fixed header and checks nothing but its length. The offset it computes
// may lie past the end of the data, which the pixel readers have to test for themselves.
bool tgaLoadHeader(const unsigned char* buffer, uint64_t size, sImageTGA* info) {
    if (size < kHeaderSize) {
        return false;
    }
    info->imageType = buffer[2];
    info->width = int16_t(readLE16(buffer + 12));
    info->height = int16_t(readLE16(buffer + 14));
    info->bitsPerPixel = buffer[16];
    // Bit 5 marks rows stored top first. Those get flipped, so the result has its bottom row first
    // either way. A descriptor of 0x28 gives flipPending 1 and alphaBits 8.
    info->flipPending = (buffer[17] & 0x20) != 0 ? 1 : 0;
    info->alphaBits = buffer[17] & 0x0F;

    const uint64_t idLength = buffer[0];
    uint64_t colourMapBytes = 0;
    if (buffer[1] == 1) {
        // Even a true-colour file may carry a colour map, which has to be skipped. Entry sizes
        // round up to whole bytes: 256 entries of 15 bits take 512 bytes, so with no image ID the
        // pixels start at 530.
        colourMapBytes = uint64_t(readLE16(buffer + 5)) * ((buffer[7] + 7u) / 8u);
    }
    info->pixelDataOffset = int64_t(kHeaderSize + idLength + colourMapBytes);
    return true;
}

bool tgaLoadImageData(const unsigned char* buffer, uint64_t size, sImageTGA* info) {
    const int pixelSize = bytesPerPixel(info);
    const uint64_t total = uint64_t(pixelBufferSize(info));
    const uint64_t start = uint64_t(info->pixelDataOffset);
    // start is tested first because size - start is unsigned and would wrap if start were larger.
    if (start > size || total > size - start) {
        return false;
    }
    std::memcpy(info->pixelData, buffer + start, total);
    if (pixelSize >= 3) {
        for (uint64_t i = 0; i < total; i += uint64_t(pixelSize)) {
            swapRedBlue(info->pixelData + i, pixelSize);
        }
    }
    return true;
}

// Walks the output pixel by pixel, with pending counting the pixels the current packet still owes.
// A run repeats the staged pixel, while a raw packet reads a new one each time. Rows play no part,
// so a packet may cross a row end, and one that promises more than the image needs is cut off at
// total.
bool tgaLoadRLEImageData(const unsigned char* buffer, uint64_t size, sImageTGA* info) {
    const int pixelSize = bytesPerPixel(info);
    // A pixel is staged in kMaxPixelBytes; deeper pixels have no decoder anyway.
    if (pixelSize < 1 || pixelSize > kMaxPixelBytes) {
        return false;
    }
    const int64_t total = int64_t(info->width) * info->height;
    uint64_t position = uint64_t(info->pixelDataOffset);
    unsigned char pixel[kMaxPixelBytes] = {};
    unsigned char* out = info->pixelData;
    int pending = 0;
    bool runPacket = false;
    // Data that ends before the last pixel is a failure: nothing is made up for the rest.
    const auto readPixel = [&]() {
        if (position > size || size - position < uint64_t(pixelSize)) {
            return false;
        }
        std::memcpy(pixel, buffer + position, size_t(pixelSize));
        position += uint64_t(pixelSize);
        // Swapped once while staged, so the repeats of a run are copied out in the right order
        // already.
        swapRedBlue(pixel, pixelSize);
        return true;
    };

    for (int64_t i = 0; i < total; ++i) {
        if (pending > 0) {
            --pending;
            if (!runPacket && !readPixel()) {
                return false;
            }
        } else {
            // Also catches a header offset that already lies past the data.
            if (position >= size) {
                return false;
            }
            const unsigned char packet = buffer[position++];
            runPacket = (packet & 0x80) != 0;
            // The low seven bits hold the pixel count minus one. 0x83 is a run of 4: the first
            // pixel is read and written in this pass, which leaves 3 pending.
            pending = packet & 0x7F;
            if (!readPixel()) {
                return false;
            }
        }
        std::memcpy(out, pixel, size_t(pixelSize));
        out += pixelSize;
    }
    return true;
}

// Swaps rows from the outside in through one spare row. With height 5, rows 0 and 4 then 1 and 3
// trade places and row 2 stays. The flag is cleared only once all rows are done.
void tgaFlipImage(sImageTGA* info) {
    const size_t rowSize = size_t(info->width) * size_t(bytesPerPixel(info));
    unsigned char* row = static_cast<unsigned char*>(std::malloc(rowSize + 1));
    if (row == nullptr) {
        return;
    }
    for (int y = 0; y < info->height / 2; ++y) {
        unsigned char* top = info->pixelData + size_t(y) * rowSize;
        unsigned char* bottom = info->pixelData + size_t(info->height - 1 - y) * rowSize;
        std::memcpy(row, top, rowSize);
        std::memcpy(top, bottom, rowSize);
        std::memcpy(bottom, row, rowSize);
    }
    std::free(row);
    info->flipPending = 0;
}

sImageTGA* tgaLoadBuffer(const unsigned char* buffer, int64_t size) {
    if (buffer == nullptr) {
        return nullptr;
    }
    // Zeroed, so the early returns below hand back a record whose pixelData is null.
    auto* info = static_cast<sImageTGA*>(std::calloc(1, sizeof(sImageTGA)));
    if (info == nullptr) {
        return nullptr;
    }
    if (size < 0 || !tgaLoadHeader(buffer, uint64_t(size), info)) {
        info->loadStatus = TGA_HEADER_OR_MEMORY;
        return info;
    }
    if (info->imageType == 1) {
        info->loadStatus = TGA_COLOUR_MAPPED;
        return info;
    }
    if (info->imageType != 2 && info->imageType != 3 && info->imageType != 10) {
        info->loadStatus = TGA_UNSUPPORTED_TYPE;
        return info;
    }
    // A depth under 8 bits gives 0 bytes per pixel; it counts as 1 here so that the limits still
    // apply to the dimensions.
    if (!Image::fitsDecodeLimits(info->width, info->height, bytesPerPixel(info) > 0 ? bytesPerPixel(info) : 1)) {
        info->loadStatus = TGA_HEADER_OR_MEMORY;
        return info;
    }
    info->loadStatus = loadPixels(buffer, size, info);
    if (info->loadStatus != TGA_LOADED) {
        std::free(info->pixelData);
        info->pixelData = nullptr;
    }
    return info;
}

} // namespace velamo
