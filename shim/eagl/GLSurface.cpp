/*
 * Owns the framebuffer the game renders into, along with its context. Creation makes the context
 * current, generates and attaches the renderbuffers, and then gives them storage through resize(),
 * the same path later size changes take. Presenting hands the framebuffer, its colour buffer and
 * the size to the context, while reading copies the pixels back and turns them to image order. GL
 * names are valid in this context alone, so operations switch to it before they touch them.
 */
#include "shim/eagl/GLSurface.h"

#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace shim {

namespace {

GLuint generateFramebuffer() {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    return name;
}

GLuint generateRenderbuffer() {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    return name;
}

// Restores the framebuffer binding and pack alignment of the game after a read.
class ReadStateGuard {
public:
    ReadStateGuard() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_framebuffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &_packAlignment);
    }
    ~ReadStateGuard() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_framebuffer));
        glPixelStorei(GL_PACK_ALIGNMENT, _packAlignment);
    }
    ReadStateGuard(const ReadStateGuard&) = delete;
    ReadStateGuard& operator=(const ReadStateGuard&) = delete;

private:
    GLint _framebuffer = 0;
    GLint _packAlignment = 4;
};

void flipRows(std::vector<uint8_t>& pixels, size_t rowBytes, size_t rows) {
    std::vector<uint8_t> spare(rowBytes);
    // Swaps rows from the outside in: of 5 rows, 0 and 4 change places, then 1 and 3, and row 2
    // stays. `rows` must be at least 1, since 0 - 1 would wrap to a huge index; readPixels()
    // ensures that.
    for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* upper = pixels.data() + top * rowBytes;
        uint8_t* lower = pixels.data() + bottom * rowBytes;
        std::memcpy(spare.data(), upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, spare.data(), rowBytes);
    }
}

} // namespace

std::unique_ptr<GLSurface> GLSurface::create(std::unique_ptr<GLContext> context, int width, int height,
                                             std::string* error) {
    if (!context) {
        return nullptr;
    }
    if (!context->makeCurrent()) {
        if (error != nullptr) {
            *error = "GL: cannot make the context current";
        }
        return nullptr;
    }
    auto surface = std::make_unique<GLSurface>(Key{}, std::move(context));
    // The framebuffer has no storage yet, so completeness is not checked until resize(). On either
    // failure the surface's destructor frees the names and the context.
    if (!surface->buildFramebuffer(error)) {
        return nullptr;
    }
    if (!surface->resize(width, height)) {
        if (error != nullptr) {
            char line[96];
            std::snprintf(line, sizeof line, "GL: cannot make a complete %dx%d framebuffer", width, height);
            *error = line;
        }
        return nullptr;
    }
    return surface;
}

GLSurface::GLSurface(Key, std::unique_ptr<GLContext> context) : _context(std::move(context)) {}

GLSurface::~GLSurface() {
    // The members delete their names after this body has run, while the context, destroyed last,
    // is still alive and current.
    if (!_context->makeCurrent()) {
        // Deleting now would hit whatever context is current; the context frees them instead.
        _framebuffer.abandon();
        _color.abandon();
        _depthStencil.abandon();
    }
}

bool GLSurface::makeCurrent() { return _context->makeCurrent(); }

bool GLSurface::isCurrent() const { return _context->isCurrent(); }

bool GLSurface::buildFramebuffer(std::string* error) {
    _framebuffer = GLFramebufferName(generateFramebuffer());
    _color = GLRenderbufferName(generateRenderbuffer());
    _depthStencil = GLRenderbufferName(generateRenderbuffer());
    if (!_framebuffer || !_color || !_depthStencil) {
        if (error != nullptr) {
            *error = "GL: cannot create the main framebuffer";
        }
        return false;
    }
    // A generated name becomes a renderbuffer object when it is first bound, so each one is bound
    // before it is attached.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.get());
    glBindRenderbuffer(GL_RENDERBUFFER, _color.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color.get());
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil.get());
    // ES 2.0 has no combined attachment point, so the packed buffer is attached once for depth and
    // once for stencil.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil.get());
    return true;
}

bool GLSurface::resize(int width, int height) {
    if (!makeCurrent()) {
        return false;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    // Tested before any storage call, so that a refused size leaves the buffers and the recorded
    // size untouched.
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.get());
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil.get());
    // The attachments refer to the renderbuffer, not to its storage, so they survive this
    // replacement.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _color.get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    _width = width;
    _height = height;
    // Checked after both buffers are replaced, because ES 2.0 requires attachments of equal size.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool GLSurface::present() {
    return makeCurrent() && _context->present(_framebuffer.get(), _color.get(), _width, _height);
}

std::vector<uint8_t> GLSurface::readPixels() {
    if (!makeCurrent() || _width <= 0 || _height <= 0) {
        return {};
    }
    // Four bytes per pixel, widened before multiplying: a 100x50 frame has rows of 400 bytes and
    // 20000 bytes in all.
    const size_t rowBytes = static_cast<size_t>(_width) * 4;
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(_height));
    {
        // Has to come after makeCurrent(), to save this context's state, and before the two calls
        // below change it.
        ReadStateGuard guard;
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.get());
        // Rows are multiples of 4 bytes, so this alignment adds no padding. An alignment of 8
        // would pad a 3-pixel row from 12 to 16 bytes and overrun the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // GL reads bottom row first.
    flipRows(pixels, rowBytes, static_cast<size_t>(_height));
    return pixels;
}

} // namespace shim
