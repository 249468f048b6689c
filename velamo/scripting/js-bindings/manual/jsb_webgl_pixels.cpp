/*
 * Works out how many bytes an image takes for a given format, type and alignment, and makes
 * flipped or premultiplied copies of pixels. The sizes build on each other: the channel count
 * gives the bytes per pixel, these and the alignment give the row stride, and the stride gives the
 * image size. transformedUploadCopy walks that chain, copies the source, then flips and then
 * premultiplies the copy in its own buffer. A bytes-per-pixel of 0 marks a pair with no known size
 * and carries through to an image size of 0 and an empty copy.
 */
#include "velamo/scripting/js-bindings/manual/jsb_webgl_pixels.h"

#include "base/VLGLUtils.h"
#include "base/VLLog.h"

#include <algorithm>
#include <cstring>

namespace velamo {
namespace webgl {
namespace {

bool isPackedShortType(GLenum type) {
    return type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1;
}

uint32_t channelCount(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 0;
    }
}

// Packed types pass whatever the format, since a flip moves whole rows and never looks inside a
// pixel. With byte data, GL_ALPHA is the one format channelCount knows that is turned down here.
bool canFlip(GLenum format, GLenum type) {
    if (isPackedShortType(type)) {
        return true;
    }
    return format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA;
}

// Chromium-compatible rounding: the 8-bit colour scaled by alpha, truncated, then cut to 4 bits.
uint16_t premultiply4444(uint16_t pixel) {
    // Multiplying by 17 widens 4 bits to 8, so 0xF becomes 255. Traced for 0x8408: alpha 8 is 136
    // and the scale about 0.533; colour 8 is 136, scaled to 72 and cut to 4; colour 4 is 68,
    // scaled to 36 and cut to 2; the zero stays. The result is 0x4208, with alpha unchanged in the
    // low bits.
    const uint32_t alpha8 = (pixel & 0xFu) * 17u;
    const float scale = static_cast<float>(alpha8) / 255.0f;
    uint16_t out = static_cast<uint16_t>(pixel & 0xFu);
    for (int shift = 4; shift <= 12; shift += 4) {
        const uint32_t colour8 = ((pixel >> shift) & 0xFu) * 17u;
        const uint32_t scaled = static_cast<uint32_t>(static_cast<float>(colour8) * scale);
        out = static_cast<uint16_t>(out | ((scaled >> 4) << shift));
    }
    return out;
}

// One alpha bit: the colour is kept or cleared.
uint16_t premultiply5551(uint16_t pixel) {
    return (pixel & 1u) != 0 ? pixel : 0;
}

void premultiplyPackedRow(uint8_t* row, GLsizei width, GLenum type) {
    for (GLsizei x = 0; x < width; ++x) {
        uint16_t pixel;
        // memcpy moves the 16 bits between bytes and a uint16_t without needing an aligned
        // pointer.
        std::memcpy(&pixel, row + static_cast<size_t>(x) * 2, sizeof pixel);
        pixel = type == GL_UNSIGNED_SHORT_4_4_4_4 ? premultiply4444(pixel) : premultiply5551(pixel);
        std::memcpy(row + static_cast<size_t>(x) * 2, &pixel, sizeof pixel);
    }
}

// Row by row, so the padding between rows is never taken for pixels.
void premultiplyRows(uint8_t* data, GLenum format, GLenum type, GLsizei width, GLsizei height, uint64_t stride,
                     uint32_t bytesPerPixel) {
    const uint32_t rowLength = static_cast<uint32_t>(width) * bytesPerPixel;
    const bool packedWithAlpha = type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1;
    for (GLsizei y = 0; y < height; ++y) {
        uint8_t* row = data + static_cast<size_t>(stride) * static_cast<size_t>(y);
        if (packedWithAlpha) {
            premultiplyPackedRow(row, width, type);
        } else {
            // Passes the same row twice, so the work is done in place, with a height of 1 and the
            // unpadded row length.
            premultiplyPixels(row, row, format, static_cast<uint32_t>(width), 1, rowLength);
        }
    }
}

bool canPremultiply(GLenum format, GLenum type) {
    if (isPackedShortType(type)) {
        return true; // 5_6_5 has no alpha: nothing to do
    }
    return format == GL_RGBA || format == GL_LUMINANCE_ALPHA;
}

} // namespace

uint32_t uploadBytesPerPixel(GLenum format, GLenum type) {
    const uint32_t channels = channelCount(format);
    if (channels == 0) {
        return 0;
    }
    if (type == GL_UNSIGNED_BYTE) {
        return channels;
    }
    return isPackedShortType(type) ? 2 : 0;
}

uint32_t readBytesPerPixel(GLenum format, GLenum type) {
    const uint32_t channels = channelCount(format);
    if (channels == 0) {
        return 0;
    }
    // Floats are sized here because the upload table has no entry for them: GL_RGBA with GL_FLOAT
    // is 4 × 4 = 16 bytes.
    if (type == GL_FLOAT) {
        return channels * 4;
    }
    return uploadBytesPerPixel(format, type);
}

uint64_t paddedRowSize(GLsizei width, uint32_t bytesPerPixel, uint32_t alignment) {
    if (width <= 0 || alignment == 0) {
        return 0;
    }
    const uint64_t row = static_cast<uint64_t>(width) * bytesPerPixel;
    // Rounds up to a multiple of the alignment: 3 GL_RGB pixels are 9 bytes, which become 12 under
    // an alignment of 4.
    return (row + alignment - 1) / alignment * alignment;
}

uint64_t imageByteSize(GLsizei width, GLsizei height, uint32_t bytesPerPixel, uint32_t alignment) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const uint64_t lastRow = static_cast<uint64_t>(width) * bytesPerPixel;
    // The last row is counted without padding: 3 × 2 GL_RGB pixels under an alignment of 4 take 12
    // + 9 = 21 bytes, not 24.
    return paddedRowSize(width, bytesPerPixel, alignment) * static_cast<uint64_t>(height - 1) + lastRow;
}

GLint unpackAlignmentForRow(uint32_t width, uint32_t bytesPerPixel) {
    const uint64_t row = uint64_t{width} * bytesPerPixel;
    // Tried from the largest down, so the first divisor wins: a 12-byte row gives 4, a 15-byte row
    // falls through to 1. The result divides the row, so GL adds no padding to rows that lie back
    // to back.
    for (GLint alignment : {8, 4, 2}) {
        if (row % static_cast<uint64_t>(alignment) == 0) {
            return alignment;
        }
    }
    return 1;
}

bool isValidAlignment(uint32_t alignment) {
    return alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8;
}

void transformedUploadCopy(const uint8_t* source, GLenum format, GLenum type, GLsizei width, GLsizei height,
                           uint32_t alignment, UnpackTransform transform, std::vector<uint8_t>* out) {
    const uint32_t bytesPerPixel = uploadBytesPerPixel(format, type);
    const uint64_t size = imageByteSize(width, height, bytesPerPixel, alignment);
    // The source must not point into `out`, as assign replaces the vector's contents while reading
    // the range.
    out->assign(source, source + size);
    if (size == 0) {
        return;
    }
    const uint64_t stride = paddedRowSize(width, bytesPerPixel, alignment);
    if (transform.flipY) {
        if (canFlip(format, type)) {
            std::vector<uint8_t> flipped(out->size());
            const size_t rowLength = static_cast<size_t>(width) * bytesPerPixel;
            for (GLsizei y = 0; y < height; ++y) {
                // Copies the bare row length, not the stride: the last row has no padding behind
                // it, so a full stride would read past the end of the copy. With a height of 3,
                // row 0 comes from row 2 and row 1 stays in place; padding bytes in the flipped
                // buffer are 0.
                std::memcpy(flipped.data() + stride * static_cast<uint64_t>(y),
                            out->data() + stride * static_cast<uint64_t>(height - 1 - y), rowLength);
            }
            out->swap(flipped);
        } else {
            log("flipPixelsYByFormat: format: 0x%X doesn't support upackFlipY!\n", format);
        }
    }
    if (transform.premultiplyAlpha) {
        if (canPremultiply(format, type)) {
            premultiplyRows(out->data(), format, type, width, height, stride, bytesPerPixel);
        } else {
            log("premultiplyPixels: format: 0x%X doesn't support upackFlipY!\n", format);
        }
    }
}

} // namespace webgl
} // namespace velamo
