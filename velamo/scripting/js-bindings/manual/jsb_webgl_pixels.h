#pragma once

// Sizes and transforms of pixel data passed between scripts and GL: how many bytes GL reads or
// writes for an image under a pack or unpack alignment, the alignment an upload can use, and the
// flip-Y / premultiply work done on a copy of the script's pixels. No GL calls.

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velamo {
namespace webgl {

// Bytes per pixel of format/type for an upload (the packed 16-bit types are 2 whatever the
// format); 0 for a pair outside the upload table.
uint32_t uploadBytesPerPixel(GLenum format, GLenum type);
// Bytes per pixel of format/type for glReadPixels; 0 for a pair that cannot be sized.
uint32_t readBytesPerPixel(GLenum format, GLenum type);

// Bytes GL touches for width × height pixels: every row but the last padded to `alignment`.
// 0 when width or height is 0 or negative.
uint64_t imageByteSize(GLsizei width, GLsizei height, uint32_t bytesPerPixel, uint32_t alignment);
// Bytes from the start of one row to the next under `alignment`.
uint64_t paddedRowSize(GLsizei width, uint32_t bytesPerPixel, uint32_t alignment);

// The largest of 8, 4, 2 and 1 that divides the real row length (bytes per pixel × width).
GLint unpackAlignmentForRow(uint32_t width, uint32_t bytesPerPixel);
bool isValidAlignment(uint32_t alignment);

// The upload flags that apply to one upload.
struct UnpackTransform {
    bool flipY = false;
    bool premultiplyAlpha = false;
};

// Copies the image (imageByteSize bytes of `source`, which must hold them) into `out` and flips
// and/or premultiplies the copy, so the script's array is never changed. Formats and types the
// transform does not handle are logged and copied unchanged.
void transformedUploadCopy(const uint8_t* source, GLenum format, GLenum type, GLsizei width, GLsizei height,
                           uint32_t alignment, UnpackTransform transform, std::vector<uint8_t>* out);

} // namespace webgl
} // namespace velamo
