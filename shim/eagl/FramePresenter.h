#pragma once

#include "shim/eagl/GLName.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>

namespace shim {

// Draws a finished frame onto a window: the colour renderbuffer of the game's main framebuffer,
// handed over as an EGL image, becomes the storage of a texture that is drawn as one quad over
// the whole default framebuffer (ES 2.0 has no framebuffer blit, and a renderbuffer cannot be
// sampled). Every call runs with the presenting context current: the GL state and the object
// names it uses are its own, never the game's.
class FramePresenter {
    struct Key {};

public:
    // Null, with a one-line reason in `error`, when the drawing program cannot be built or this
    // GL cannot take EGL images as textures.
    static std::unique_ptr<FramePresenter> create(std::string* error);

    explicit FramePresenter(Key) {}
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // Draws the width × height frame held by `frame` stretched over a default framebuffer of
    // targetWidth × targetHeight pixels (pixel for pixel when the sizes agree). The texture keeps
    // the frame's storage only until the next draw, so the image may go once this returns. False
    // when GL reports an error.
    bool draw(EGLImage frame, int width, int height, int targetWidth, int targetHeight);

    // Lays `pixels` (width × height, premultiplied RGBA, bottom row first) over what draw() drew,
    // stretched over the same target. The pixels are uploaded only when `changed`; otherwise the
    // last upload is drawn again. False when GL reports an error.
    bool drawOverlay(const uint8_t* pixels, int width, int height, bool changed);

private:
    using ImageTargetTexture = void (*)(GLenum target, void* image);

    bool build(std::string* error);

    ImageTargetTexture _imageTargetTexture = nullptr;
    GLProgramName _program;
    GLBufferName _quad;
    GLTextureName _texture;
    GLTextureName _overlayTexture;
};

} // namespace shim
