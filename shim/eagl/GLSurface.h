#pragma once

#include "shim/eagl/GLContext.h"
#include "shim/eagl/GLName.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shim {

// The game's main framebuffer and the context it lives in. As on the device, the main
// framebuffer is a framebuffer object of our own (never 0): an RGBA8 colour renderbuffer and one
// D24S8 renderbuffer attached as both depth and stencil. The context decides how a finished
// frame is shown. Every operation makes the context current first. Main thread only.
class GLSurface {
    struct Key {};

public:
    // Takes over `context`, makes it current and builds the framebuffer at width × height pixels,
    // leaving it bound. Null, with a one-line reason in `error`, on failure (also when `context`
    // is null, keeping any reason already in `error`).
    static std::unique_ptr<GLSurface> create(std::unique_ptr<GLContext> context, int width, int height,
                                             std::string* error);

    GLSurface(Key, std::unique_ptr<GLContext> context);
    ~GLSurface();
    GLSurface(const GLSurface&) = delete;
    GLSurface& operator=(const GLSurface&) = delete;

    bool makeCurrent();
    bool isCurrent() const;

    GLuint framebuffer() const { return _framebuffer.get(); }
    GLuint colorRenderbuffer() const { return _color.get(); }
    GLuint depthStencilRenderbuffer() const { return _depthStencil.get(); }
    int width() const { return _width; }
    int height() const { return _height; }

    // New storage at width × height pixels (contents undefined), as when the view is laid out.
    // Leaves the framebuffer and the colour renderbuffer bound. A size of 0 or less, or beyond
    // GL_MAX_RENDERBUFFER_SIZE, is refused and the old storage kept.
    bool resize(int width, int height);

    // Shows the finished frame.
    bool present();

    // The framebuffer's pixels as RGBA bytes, top row first (image order); empty on failure.
    // Leaves the framebuffer binding and the pack alignment as they were.
    std::vector<uint8_t> readPixels();

private:
    bool buildFramebuffer(std::string* error);

    // Declared first so that it is destroyed last: the GL names below need it current.
    std::unique_ptr<GLContext> _context;
    GLFramebufferName _framebuffer;
    GLRenderbufferName _color;
    GLRenderbufferName _depthStencil;
    int _width = 0;
    int _height = 0;
};

} // namespace shim
