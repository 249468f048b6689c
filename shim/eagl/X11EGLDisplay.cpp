#include "shim/eagl/X11EGLDisplay.h"

#include "shim/eagl/ExtensionList.h"
#include "shim/eagl/GLContext.h"

#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace shim {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

std::string eglFailure(const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "EGL: %s (EGL error 0x%04X)", what, eglGetError());
    return line;
}

EGLDisplay openEGLDisplay(Display* x11, std::string* error) {
    if (!extensionListContains(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_x11")) {
        setError(error, "EGL: the X11 platform (EGL_EXT_platform_x11) is missing");
        return EGL_NO_DISPLAY;
    }
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        setError(error, "EGL: eglGetPlatformDisplayEXT is missing");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_X11_EXT, x11, nullptr);
    if (display == EGL_NO_DISPLAY) {
        setError(error, eglFailure("no display for the X server"));
        return EGL_NO_DISPLAY;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        setError(error, eglFailure("cannot initialise the X server's display"));
        return EGL_NO_DISPLAY;
    }
    return display;
}

} // namespace

const X11EGLDisplay* X11EGLDisplay::get(std::string* error) {
    static const X11EGLDisplay* s_display = nullptr;
    if (s_display != nullptr) {
        return s_display;
    }
    GLContext::requestTrueES2();
    Display* x11 = XOpenDisplay(nullptr);
    if (x11 == nullptr) {
        const char* name = std::getenv("DISPLAY");
        setError(error, std::string("X11: cannot open the display \"") + (name != nullptr ? name : "") + "\"");
        return nullptr;
    }
    EGLDisplay handle = openEGLDisplay(x11, error);
    if (handle == EGL_NO_DISPLAY) {
        XCloseDisplay(x11);
        return nullptr;
    }
    // Both stay open until the process ends: the X connection belongs to the EGL display.
    static const X11EGLDisplay display(x11, handle, XVisualIDFromVisual(DefaultVisual(x11, DefaultScreen(x11))));
    s_display = &display;
    return s_display;
}

bool X11EGLDisplay::hasExtension(const char* name) const {
    return extensionListContains(eglQueryString(_display, EGL_EXTENSIONS), name);
}

} // namespace shim
