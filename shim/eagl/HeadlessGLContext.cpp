/*
 * Provides an OpenGL ES 2 context that has no surface of its own, so rendering goes to framebuffer
 * objects. Creation checks the display for surfaceless support, takes the first exact RGBA8888
 * configuration and makes the context, without making it current. Switches go through the shared
 * per-thread record, which also answers whether this context is current.
 */
#include "shim/eagl/HeadlessGLContext.h"

#include "shim/eagl/EGLSupport.h"

#include <vector>

namespace shim {

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::create(std::string* error) {
    const SurfacelessDisplay* display = SurfacelessDisplay::get(error);
    if (display == nullptr) {
        return nullptr;
    }
    if (!display->hasExtension("EGL_KHR_surfaceless_context")) {
        setError(error, "EGL: contexts without a surface (EGL_KHR_surfaceless_context) are not supported");
        return nullptr;
    }
    // No EGL surface is ever made from the configuration, so any surface type will do.
    const std::vector<EGLConfig> configs = exactRGBA8888Configs(display->handle(), EGL_DONT_CARE);
    if (configs.empty()) {
        setError(error, eglFailure("no RGBA8888 configuration for OpenGL ES 2"));
        return nullptr;
    }
    EGLContext context =
        createES2Context(display->handle(), configs.front(), "cannot create an OpenGL ES 2 context", error);
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    return std::make_unique<HeadlessGLContext>(Key{}, *display, context);
}

// Keeps a reference to the display, which must therefore outlive this context.
HeadlessGLContext::HeadlessGLContext(Key, const SurfacelessDisplay& display, EGLContext context)
    : _display(display), _context(context) {}

HeadlessGLContext::~HeadlessGLContext() {
    // EGL puts off destroying a context that is still current. Releasing it first also clears the
    // thread's record, which would otherwise keep naming a destroyed context.
    if (isCurrent()) {
        makeContextCurrent(_display.handle(), EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(_display.handle(), _context);
}

bool HeadlessGLContext::makeCurrent() {
    return isCurrent() || makeContextCurrent(_display.handle(), EGL_NO_SURFACE, _context);
}

bool HeadlessGLContext::isCurrent() const { return currentContext() == _context; }

bool HeadlessGLContext::present(GLuint, GLuint, int, int) {
    // Nothing to show: the frame's work is handed to the driver without waiting for it. Whoever
    // reads the pixels (glReadPixels) waits for them there.
    glFlush();
    return true;
}

} // namespace shim
