#include "shim/eagl/HeadlessGLContext.h"

#include <cstdio>

namespace shim {

namespace {

void setError(std::string* error, const char* what) {
    if (error != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "EGL: %s (EGL error 0x%04X)", what, eglGetError());
        *error = line;
    }
}

bool hasExactRGBA8888(EGLDisplay display, EGLConfig config) {
    const EGLint wanted[][2] = {{EGL_RED_SIZE, 8}, {EGL_GREEN_SIZE, 8}, {EGL_BLUE_SIZE, 8},
                                {EGL_ALPHA_SIZE, 8}, {EGL_BUFFER_SIZE, 32}};
    for (const auto& attribute : wanted) {
        EGLint value = 0;
        if (eglGetConfigAttrib(display, config, attribute[0], &value) != EGL_TRUE || value != attribute[1]) {
            return false;
        }
    }
    return true;
}

// eglChooseConfig also returns deeper configs; only exactly 8 bits per channel will do.
EGLConfig chooseRGBA8888Config(EGLDisplay display) {
    const EGLint attributes[] = {EGL_RED_SIZE,        8, EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,       8, EGL_ALPHA_SIZE,      8,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_SURFACE_TYPE,    EGL_DONT_CARE,      EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, configs, 64, &count) != EGL_TRUE) {
        return nullptr;
    }
    for (EGLint i = 0; i < count; ++i) {
        if (hasExactRGBA8888(display, configs[i])) {
            return configs[i];
        }
    }
    return nullptr;
}

EGLContext createES2Context(EGLDisplay display, std::string* error) {
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        setError(error, "OpenGL ES is not available");
        return EGL_NO_CONTEXT;
    }
    EGLConfig config = chooseRGBA8888Config(display);
    if (config == nullptr) {
        setError(error, "no RGBA8888 configuration for OpenGL ES 2");
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        setError(error, "cannot create an OpenGL ES 2 context");
    }
    return context;
}

} // namespace

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::create(std::string* error) {
    const SurfacelessDisplay* display = SurfacelessDisplay::get(error);
    if (display == nullptr) {
        return nullptr;
    }
    if (!display->hasExtension("EGL_KHR_surfaceless_context")) {
        if (error != nullptr) {
            *error = "EGL: contexts without a surface (EGL_KHR_surfaceless_context) are not supported";
        }
        return nullptr;
    }
    EGLContext context = createES2Context(display->handle(), error);
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    return std::make_unique<HeadlessGLContext>(Key{}, *display, context);
}

HeadlessGLContext::HeadlessGLContext(Key, const SurfacelessDisplay& display, EGLContext context)
    : _display(display), _context(context) {}

HeadlessGLContext::~HeadlessGLContext() {
    if (isCurrent()) {
        eglMakeCurrent(_display.handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(_display.handle(), _context);
}

bool HeadlessGLContext::makeCurrent() {
    return isCurrent() ||
           eglMakeCurrent(_display.handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, _context) == EGL_TRUE;
}

bool HeadlessGLContext::isCurrent() const { return eglGetCurrentContext() == _context; }

bool HeadlessGLContext::present(GLuint, GLuint, int, int) {
    // Nothing to show; waiting keeps a frame's GPU work inside that frame, as a real present does.
    glFinish();
    return true;
}

} // namespace shim
