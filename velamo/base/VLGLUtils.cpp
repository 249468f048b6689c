/*
 * Mirrors part of the GL state in file-level variables that the functions here share, so some
 * redundant calls stop before GL and questions about bindings, attributes and textures are
 * answered without asking it. State changes go through these wrappers, which update the mirror and
 * then call GL; an invalidation sets entries back to unknown, so that the next call goes through.
 * A version counter lets callers notice when vertex-related state may have changed. The rest
 * rewrites pixels in memory, driven by two unpack flags that are recorded here and not passed to
 * GL.
 */
#include "base/VLGLUtils.h"

#include "base/VLLog.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velamo {

namespace {

constexpr uint32_t kTextureUnits = 32;
// These three belong to WebGL and mean nothing to GL ES, so vlPixelStorei handles them itself and
// does not forward them.
constexpr GLenum kUnpackFlipYWebGL = 0x9240;
constexpr GLenum kUnpackPremultiplyAlphaWebGL = 0x9241;
constexpr GLenum kUnpackColorspaceConversionWebGL = 0x9243;

// For these four, -1 means unknown. It differs from 0, which is a real state (nothing bound), so
// the first bind of 0 still reaches GL.
GLint currentVertexBuffer = -1;
GLint currentIndexBuffer = -1;
GLint currentProgram = -1;
GLint currentUnpackAlignment = -1;
std::array<BoundTextureInfo, kTextureUnits> boundTextureInfos;
uint8_t currentActiveTextureUnit = 0;
// Bit i stands for attribute i; MAX_ATTRIBUTE_UNIT is 16, so the flags fit in 32 bits.
uint32_t enabledVertexAttribArrayFlag = 0;
std::array<VertexAttributePointerInfo, MAX_ATTRIBUTE_UNIT> enabledVertexAttribArrayInfo;
bool unpackFlipY = false;
bool premultiplyAlpha = false;
uint64_t vertexStateVersion = 0;

// Guards both the array access and the shift by index in the attribute functions.
bool isAttributeIndex(GLuint index) { return index < static_cast<GLuint>(MAX_ATTRIBUTE_UNIT); }

// Whether GL takes a vertex attribute pointer of these parts (the index is checked apart).
bool isAcceptedPointer(GLint size, GLenum type, GLsizei stride) {
    const bool knownType = type == GL_BYTE || type == GL_UNSIGNED_BYTE || type == GL_SHORT ||
                           type == GL_UNSIGNED_SHORT || type == GL_FLOAT || type == GL_FIXED;
    return size >= 1 && size <= 4 && stride >= 0 && knownType;
}

uint32_t componentBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_FLOAT: return 4;
    default: return 0;
    }
}

// Bytes per pixel of an unpack format; 0 for formats the WebGL options do not cover.
uint32_t flipBytesPerPixel(GLenum format) {
    switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 0;
    }
}

// Swaps four bytes at a time, then the rest singly: a 7-byte row takes one block and three single
// bytes. memcpy keeps the word access valid at unaligned addresses. The two rows must not overlap.
void swapRows(GLubyte* upper, GLubyte* lower, size_t bytes) {
    size_t at = 0;
    for (; at + 4 <= bytes; at += 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, upper + at, 4);
        std::memcpy(&b, lower + at, 4);
        std::memcpy(upper + at, &b, 4);
        std::memcpy(lower + at, &a, 4);
    }
    for (; at < bytes; ++at) {
        const GLubyte byte = upper[at];
        upper[at] = lower[at];
        lower[at] = byte;
    }
}

// Premultiplies `pixels` pixels of `stride` bytes whose alpha is the last byte.
void premultiplyWithTable(const GLubyte* source, GLubyte* destination, uint64_t pixels, uint32_t stride) {
    const GLubyte* table = premultiplyTable();
    const uint32_t colours = stride - 1;
    for (uint64_t i = 0; i < pixels; ++i) {
        const GLubyte alpha = source[colours];
        // Each alpha has its own run of 256 entries, so one row pointer serves the colours of this
        // pixel. Every byte is read before its place is written, which is what lets source and
        // destination be the same buffer.
        const GLubyte* row = table + alpha * 256;
        for (uint32_t c = 0; c < colours; ++c) {
            destination[c] = row[source[c]];
        }
        destination[colours] = alpha;
        source += stride;
        destination += stride;
    }
}

} // namespace

VertexAttributePointerInfo::VertexAttributePointerInfo(GLuint buffer_, GLuint index_, GLint size_, GLenum type_,
                                                       GLboolean normalized_, GLsizei stride_,
                                                       const GLvoid* pointer_)
    : index(index_), buffer(buffer_), size(size_), type(type_), normalized(normalized_), stride(stride_),
      pointer(pointer_) {}

// The version goes up as well, so results kept under the old number are not reused. The active
// texture unit is left as it is, like the texture table it indexes.
void vlInvalidateStateCache() {
    ++vertexStateVersion;
    currentVertexBuffer = -1;
    currentIndexBuffer = -1;
    currentProgram = -1;
    currentUnpackAlignment = -1;
    enabledVertexAttribArrayFlag = 0;
    enabledVertexAttribArrayInfo.fill(VertexAttributePointerInfo());
    unpackFlipY = false;
    premultiplyAlpha = false;
}

// The loops run to the limits GL reports, not to the sizes of the tables here, so attributes and
// units beyond the cache are reset too. GL is called directly, which leaves the buffer bindings
// and the alignment unknown in the cache; the next wrapper call for each goes through.
void vlResetStateForNewVM() {
    vlInvalidateStateCache();
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i) {
        glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    // The loop leaves the last unit active, so unit 0 has to be selected again before the cached
    // index is set to match.
    glActiveTexture(GL_TEXTURE0);
    currentActiveTextureUnit = 0;
    boundTextureInfos.fill(BoundTextureInfo());
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void vlActiveTexture(GLenum texture) {
    // Unsigned subtraction turns values below GL_TEXTURE0 into huge numbers, so one comparison
    // rejects both ends. GL_TEXTURE3 gives unit 3.
    const GLenum unit = texture - GL_TEXTURE0;
    if (unit < kTextureUnits) {
        currentActiveTextureUnit = static_cast<uint8_t>(unit);
    }
    glActiveTexture(texture);
}

// Each unit has one record whatever the target, so a cube map bound after a 2D texture replaces
// its entry here although GL keeps both. Binds are not filtered; each one reaches GL.
void vlBindTexture(GLenum target, GLuint texture) {
    boundTextureInfos[currentActiveTextureUnit] = BoundTextureInfo{target, texture};
    glBindTexture(target, texture);
}

const BoundTextureInfo* getBoundTextureInfo(uint32_t textureUnit) {
    return textureUnit < kTextureUnits ? &boundTextureInfos[textureUnit] : nullptr;
}

void vlBindFramebuffer(GLenum target, GLuint framebuffer) { glBindFramebuffer(target, framebuffer); }

// Only the array and element targets are cached; a bind to another target always goes to GL.
void vlBindBuffer(GLenum target, GLuint buffer) {
    GLint* cached = nullptr;
    if (target == GL_ARRAY_BUFFER) {
        cached = &currentVertexBuffer;
    } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
        cached = &currentIndexBuffer;
    }
    if (cached != nullptr) {
        if (*cached == static_cast<GLint>(buffer)) {
            return;
        }
        *cached = static_cast<GLint>(buffer);
    }
    glBindBuffer(target, buffer);
}

void vlDeleteBuffers(GLsizei count, const GLuint* buffers) {
    ++vertexStateVersion;
    for (GLsizei i = 0; buffers != nullptr && i < count; ++i) {
        const GLint name = static_cast<GLint>(buffers[i]);
        // GL unbinds a deleted buffer from every target, so both cached bindings must go.
        if (name == currentVertexBuffer) {
            // Unknown rather than 0, so a following bind of 0 or of a reused name is not skipped.
            currentVertexBuffer = -1;
        }
        if (name == currentIndexBuffer) {
            currentIndexBuffer = -1;
        }
        for (VertexAttributePointerInfo& info : enabledVertexAttribArrayInfo) {
            if (info.buffer == buffers[i]) {
                info.buffer = 0;
            }
        }
    }
    glDeleteBuffers(count, buffers);
}

GLint vlGetBoundVertexBuffer() { return currentVertexBuffer; }

GLint vlGetBoundIndexBuffer() { return currentIndexBuffer; }

// The name is not cached here because GL may reject it; -1 makes vlGetCurrentProgram ask GL which
// program is really current.
void vlUseProgram(GLuint program) {
    ++vertexStateVersion;
    currentProgram = -1;
    glUseProgram(program);
}

GLint vlGetCurrentProgram() {
    if (currentProgram < 0) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &currentProgram);
    }
    return currentProgram;
}

void vlEnableVertexAttribArray(GLuint index) {
    if (!isAttributeIndex(index)) {
        return;
    }
    const uint32_t bit = 1u << index;
    // A repeated enable returns before the version changes, so results kept by callers stay valid.
    if ((enabledVertexAttribArrayFlag & bit) != 0) {
        return;
    }
    enabledVertexAttribArrayFlag |= bit;
    ++vertexStateVersion;
    glEnableVertexAttribArray(index);
}

void vlDisableVertexAttribArray(GLuint index) {
    if (!isAttributeIndex(index)) {
        return;
    }
    const uint32_t bit = 1u << index;
    if ((enabledVertexAttribArrayFlag & bit) == 0) {
        return;
    }
    glDisableVertexAttribArray(index);
    enabledVertexAttribArrayFlag &= ~bit;
    ++vertexStateVersion;
}

void vlVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const GLvoid* pointer) {
    if (!isAttributeIndex(index)) {
        return;
    }
    // An unknown binding of -1 becomes kBufferNotCached through the cast, the same value a refused
    // pointer gets.
    const GLuint buffer = isAcceptedPointer(size, type, stride) ? static_cast<GLuint>(currentVertexBuffer)
                                                                : kBufferNotCached;
    enabledVertexAttribArrayInfo[index] =
        VertexAttributePointerInfo(buffer, index, size, type, normalized, stride, pointer);
    ++vertexStateVersion;
    glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}

// The result points into the live table, so later calls for the same attribute change what it
// shows.
const VertexAttributePointerInfo* getVertexAttribPointerInfo(GLuint index) {
    if (!isAttributeIndex(index) || (enabledVertexAttribArrayFlag & (1u << index)) == 0) {
        return nullptr;
    }
    return &enabledVertexAttribArrayInfo[index];
}

uint64_t vlGetVertexStateVersion() { return vertexStateVersion; }

// With a three-float position and four normalized unsigned bytes of colour in the bound buffer,
// the result is 3 * 4 + 4 * 1 = 16. Attributes recorded on another buffer add nothing.
uint32_t vlGetBufferDataSize() {
    uint32_t total = 0;
    for (GLuint index = 0; isAttributeIndex(index); ++index) {
        const VertexAttributePointerInfo& info = enabledVertexAttribArrayInfo[index];
        if ((enabledVertexAttribArrayFlag & (1u << index)) != 0 &&
            info.buffer == static_cast<GLuint>(currentVertexBuffer)) {
            total += static_cast<uint32_t>(info.size) * componentBytes(info.type);
        }
    }
    return total;
}

void vlViewport(GLint x, GLint y, GLsizei width, GLsizei height) { glViewport(x, y, width, height); }

void vlScissor(GLint x, GLint y, GLsizei width, GLsizei height) { glScissor(x, y, width, height); }

void vlPixelStorei(GLenum parameter, GLint value) {
    switch (parameter) {
    case kUnpackFlipYWebGL: unpackFlipY = value != 0; return;
    case kUnpackPremultiplyAlphaWebGL: premultiplyAlpha = value != 0; return;
    case kUnpackColorspaceConversionWebGL:
        log("Warning: UNPACK_COLORSPACE_CONVERSION_WEBGL is unsupported\n");
        return;
    case GL_UNPACK_ALIGNMENT:
        // Only the alignment is compared with a cached value; parameters not named in this switch
        // go to GL every time.
        if (value == currentUnpackAlignment) {
            return;
        }
        currentUnpackAlignment = value;
        break;
    default: break;
    }
    glPixelStorei(parameter, value);
}

bool vlIsUnpackFlipY() { return unpackFlipY; }

bool vlIsPremultiplyAlpha() { return premultiplyAlpha; }

void vlFlipYOrPremultiptyAlphaIfNeeded(GLenum format, GLsizei width, GLsizei height, uint32_t byteLength,
                                       GLvoid* data) {
    // Negative sizes must stop here: the casts below would turn -1 into 4294967295.
    if (data == nullptr || width < 0 || height < 0) {
        return;
    }
    GLubyte* pixels = static_cast<GLubyte*>(data);
    if (unpackFlipY) {
        flipPixelsYByFormat(pixels, format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            byteLength);
    }
    if (premultiplyAlpha) {
        premultiplyPixels(pixels, pixels, format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          byteLength);
    }
}

void flipPixelsYByFormat(GLubyte* data, GLenum format, uint32_t width, uint32_t height, uint32_t byteLength) {
    const uint32_t bytesPerPixel = flipBytesPerPixel(format);
    if (bytesPerPixel == 0) {
        log("flipPixelsYByFormat: format: 0x%X doesn't support upackFlipY!\n", format);
        return;
    }
    // Computed in 64 bits so that large sizes cannot wrap and pass the length check. A 10 by 4
    // GL_RGB image needs 30 * 4 = 120 bytes; with 119 nothing is flipped.
    const uint64_t rowBytes = uint64_t{width} * bytesPerPixel;
    // A half-flipped image would be worse than none: too short a buffer is left alone.
    if (rowBytes * height > byteLength) {
        return;
    }
    flipPixelsY(data, static_cast<int>(rowBytes), static_cast<int>(height));
}

void flipPixelsY(GLubyte* data, int bytesPerRow, int rows) {
    if (data == nullptr || bytesPerRow <= 0 || rows <= 1) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(bytesPerRow);
    // Halving rounds down, so an odd middle row stays in place: with 5 rows, 0 swaps with 4 and 1
    // with 3.
    const int middle = rows / 2;
    for (int top = 0; top < middle; ++top) {
        const int bottom = rows - 1 - top;
        swapRows(data + static_cast<size_t>(top) * rowBytes, data + static_cast<size_t>(bottom) * rowBytes,
                 rowBytes);
    }
}

void premultiplyPixels(const GLubyte* source, GLubyte* destination, GLenum format, uint32_t width,
                       uint32_t height, uint32_t byteLength) {
    uint32_t bytesPerPixel = 0;
    if (format == GL_RGBA) {
        bytesPerPixel = 4;
    } else if (format == GL_LUMINANCE_ALPHA) {
        bytesPerPixel = 2;
    }
    // The width test also keeps the division by rowBytes below from dividing by zero.
    if (bytesPerPixel == 0 || source == nullptr || destination == nullptr || width == 0) {
        return;
    }
    const uint64_t rowBytes = uint64_t{width} * bytesPerPixel;
    // A short buffer limits the work instead of cancelling it: 10 GL_RGBA pixels make 40-byte
    // rows, so 100 bytes cover 2 rows and the last 20 bytes stay untouched.
    const uint64_t rows = std::min<uint64_t>(height, byteLength / rowBytes);
    premultiplyWithTable(source, destination, rows * width, bytesPerPixel);
}

const GLubyte* premultiplyTable() {
    // Built once, at the first call, and shared from then on.
    static const std::array<GLubyte, 256 * 256> table = [] {
        std::array<GLubyte, 256 * 256> entries{};
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            for (uint32_t colour = 0; colour < 256; ++colour) {
                // Adding 254 before dividing rounds up: alpha 128 and colour 100 give (12800 +
                // 254) / 255 = 51, where plain division gives 50. Alpha 255 returns the colour
                // unchanged and alpha 0 gives 0.
                entries[alpha * 256 + colour] = static_cast<GLubyte>((alpha * colour + 254) / 255);
            }
        }
        return entries;
    }();
    return table.data();
}

} // namespace velamo
