#pragma once

#include <GLES2/gl2.h>

namespace shim {

// What the GL surface needs of the platform: an OpenGL ES 2.0 context it can make current, and a
// way to show a finished frame. Headless and windowed presentation are its implementations.
class GLContext {
public:
    virtual ~GLContext() = default;

    // Mesa hands out the newest ES version when asked for 2.0; games expect a true 2.0 context
    // as on the device. Sets MESA_GLES_VERSION_OVERRIDE=2.0 unless the user set it; runs before
    // the first context of the process is made.
    static void requestTrueES2();

    // Makes the context current on the calling thread.
    virtual bool makeCurrent() = 0;
    virtual bool isCurrent() const = 0;

    // Shows the frame held in `framebuffer`, whose colour is `colorRenderbuffer` (width × height
    // pixels); the context is current, and is current again on return.
    virtual bool present(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) = 0;
};

} // namespace shim
