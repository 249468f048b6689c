#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

namespace velamo {

// The GL state cache: thin stand-ins for a few GL calls that remember what they set, skip calls
// that would change nothing, and add the two WebGL unpack options GL lacks (row flip and alpha
// premultiplication). Main thread only, with the view's context current. State changed by GL
// calls that bypass these functions is not seen.

constexpr int MAX_ATTRIBUTE_UNIT = 16;
// A buffer binding the cache does not know.
constexpr GLuint kBufferNotCached = static_cast<GLuint>(-1);

// The last (target, texture) bound on one texture unit.
struct BoundTextureInfo {
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

// The last vertex attribute pointer set for one attribute index.
struct VertexAttributePointerInfo {
    VertexAttributePointerInfo() = default;
    VertexAttributePointerInfo(GLuint buffer, GLuint index, GLint size, GLenum type, GLboolean normalized,
                               GLsizei stride, const GLvoid* pointer);

    GLuint index = 0;
    // The cached array-buffer binding when the pointer was set; kBufferNotCached when nothing was
    // cached or GL refused the pointer (GL's binding is then whatever it was).
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = GL_UNSIGNED_BYTE;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    const GLvoid* pointer = nullptr;
};

// Forgets the buffer bindings, the current program, enabled attributes and their pointers, the
// unpack alignment and both WebGL unpack options, so the next call of each reaches GL. The texture
// table stays.
void vlInvalidateStateCache();
// For a new VM: the cache invalidated as above, and the GL state it describes put back to GL's
// defaults (every attribute array disabled, no array or element buffer, no texture on any unit,
// unit 0 active, unpack alignment 4), so no pointer or binding of the old VM outlives its objects.
void vlResetStateForNewVM();

void vlActiveTexture(GLenum texture);
void vlBindTexture(GLenum target, GLuint texture);
// The record of a texture unit (0 to 31); null for any other index.
const BoundTextureInfo* getBoundTextureInfo(uint32_t textureUnit);

void vlBindFramebuffer(GLenum target, GLuint framebuffer);

void vlBindBuffer(GLenum target, GLuint buffer);
// GL resets every binding of a deleted buffer to 0, the attributes' among them; so does the cache.
void vlDeleteBuffers(GLsizei count, const GLuint* buffers);
// The cached array and element buffer bindings; -1 when nothing is cached.
GLint vlGetBoundVertexBuffer();
GLint vlGetBoundIndexBuffer();

// GL may refuse a program (unlinked, not a program), so the first query after a use asks GL and
// later ones answer from the cache.
void vlUseProgram(GLuint program);
GLint vlGetCurrentProgram();

// Indices of MAX_ATTRIBUTE_UNIT or more are ignored by these three.
void vlEnableVertexAttribArray(GLuint index);
void vlDisableVertexAttribArray(GLuint index);
void vlVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const GLvoid* pointer);
// The record of an enabled attribute; null when it is not enabled through the cache.
const VertexAttributePointerInfo* getVertexAttribPointerInfo(GLuint index);
// Changes with every change the cache makes to what a draw reads: the current program, an
// attribute's enabled state or pointer, a deleted buffer, an invalidation. Checks that depend only
// on these may keep their results while it stays the same.
uint64_t vlGetVertexStateVersion();
// Bytes one vertex takes from the bound array buffer over the enabled attributes set on it
// (strides ignored); what a draw call is checked against.
uint32_t vlGetBufferDataSize();

void vlViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void vlScissor(GLint x, GLint y, GLsizei width, GLsizei height);

// Also takes the WebGL options UNPACK_FLIP_Y_WEBGL and UNPACK_PREMULTIPLY_ALPHA_WEBGL, which
// are only recorded, and reports UNPACK_COLORSPACE_CONVERSION_WEBGL as unsupported.
void vlPixelStorei(GLenum parameter, GLint value);
bool vlIsUnpackFlipY();
bool vlIsPremultiplyAlpha();

// Before a texture upload: flips the rows, then premultiplies, as the WebGL options ask; in place.
void vlFlipYOrPremultiptyAlphaIfNeeded(GLenum format, GLsizei width, GLsizei height, uint32_t byteLength,
                                       GLvoid* data);
// Flips an image of GL_RGB, GL_RGBA, GL_LUMINANCE or GL_LUMINANCE_ALPHA bytes; other formats
// are reported and left alone, as is a buffer shorter than the image.
void flipPixelsYByFormat(GLubyte* data, GLenum format, uint32_t width, uint32_t height, uint32_t byteLength);
// Exchanges the rows top to bottom in place.
void flipPixelsY(GLubyte* data, int bytesPerRow, int rows);
// Multiplies the colour of GL_RGBA and GL_LUMINANCE_ALPHA pixels by their alpha, rounding up;
// other formats are left alone. Only whole rows inside `byteLength` are touched. `source` and
// `destination` may be the same buffer.
void premultiplyPixels(const GLubyte* source, GLubyte* destination, GLenum format, uint32_t width,
                       uint32_t height, uint32_t byteLength);
// 256 × 256 bytes: entry alpha × 256 + colour is alpha × colour / 255 rounded up.
const GLubyte* premultiplyTable();

} // namespace velamo
