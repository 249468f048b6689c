#include "shim/eagl/SurfacelessDisplay.h"

#include "shim/eagl/ExtensionList.h"
#include "shim/eagl/GLContext.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>

namespace shim {

namespace {

std::mutex s_openMutex;

std::string eglFailure(const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "EGL: %s (EGL error 0x%04X)", what, eglGetError());
    return line;
}

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

EGLDisplay openSurfacelessDisplay(std::string* error) {
    if (!extensionListContains(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        setError(error, "EGL: the surfaceless platform (EGL_MESA_platform_surfaceless) is missing");
        return EGL_NO_DISPLAY;
    }
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        setError(error, "EGL: eglGetPlatformDisplayEXT is missing");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        setError(error, eglFailure("no surfaceless display"));
        return EGL_NO_DISPLAY;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        setError(error, eglFailure("cannot initialise the surfaceless display"));
        return EGL_NO_DISPLAY;
    }
    return display;
}

} // namespace

const SurfacelessDisplay* SurfacelessDisplay::get(std::string* error) {
    static const SurfacelessDisplay* s_display = nullptr;
    std::lock_guard<std::mutex> lock(s_openMutex);
    if (s_display == nullptr) {
        GLContext::requestTrueES2();
        EGLDisplay handle = openSurfacelessDisplay(error);
        if (handle == EGL_NO_DISPLAY) {
            return nullptr;
        }
        // Its destructor leaves the display open: it closes with the process.
        static const SurfacelessDisplay display(handle);
        s_display = &display;
    }
    return s_display;
}

bool SurfacelessDisplay::hasExtension(const char* name) const {
    return extensionListContains(eglQueryString(_display, EGL_EXTENSIONS), name);
}

} // namespace shim
