/*
 * Wraps the EGL calls shared by the code that opens displays and makes contexts. A caller opens a
 * platform's display, picks an exact configuration, creates a context on it and then switches to
 * it. The display and context steps describe a failure in one line of text. The last successful
 * switch is remembered per thread, so asking for the current context needs no call into EGL.
 */
#include "shim/eagl/EGLSupport.h"

#include "shim/eagl/ExtensionList.h"

#include <EGL/eglext.h>

#include <cstdio>

namespace shim {

namespace {

// Mirrors EGL's own per-thread current context.
thread_local EGLContext tCurrentContext = EGL_NO_CONTEXT;

} // namespace

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Reading the error also resets it in EGL, so this has to run right after the failing call, before
// another EGL call replaces the code.
std::string eglFailure(const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "EGL: %s (EGL error 0x%04X)", what, eglGetError());
    return line;
}

EGLDisplay openPlatformDisplay(const EGLPlatform& platform, std::string* error) {
    // Without a display, EGL lists its client extensions; an implementation that has no such list
    // returns null, which counts as missing.
    if (!extensionListContains(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), platform.extension)) {
        setError(error, std::string("EGL: ") + platform.name + " (" + platform.extension + ") is missing");
        return EGL_NO_DISPLAY;
    }
    // eglGetProcAddress may return a pointer even for an unsupported function, so the extension
    // check above has to come first.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        setError(error, "EGL: eglGetPlatformDisplayEXT is missing");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(platform.platform, platform.nativeDisplay, nullptr);
    if (display == EGL_NO_DISPLAY) {
        setError(error, eglFailure(platform.noDisplay));
        return EGL_NO_DISPLAY;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        setError(error, eglFailure(platform.cannotInitialise));
        return EGL_NO_DISPLAY;
    }
    return display;
}

EGLint configAttribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = -1;
    if (eglGetConfigAttrib(display, config, name, &value) != EGL_TRUE) {
        return -1;
    }
    return value;
}

std::vector<EGLConfig> exactRGBA8888Configs(EGLDisplay display, EGLint surfaceType) {
    // EGL takes these sizes as minimums and sorts deeper colours first. A configuration with 16
    // bits per channel passes as well, but its buffer size of 64 is not 32, so the loop below
    // drops it.
    const EGLint attributes[] = {EGL_RED_SIZE,        8, EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,       8, EGL_ALPHA_SIZE,      8,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_SURFACE_TYPE,    surfaceType,        EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    std::vector<EGLConfig> exact;
    if (eglChooseConfig(display, attributes, configs, 64, &count) != EGL_TRUE) {
        return exact;
    }
    for (EGLint i = 0; i < count; ++i) {
        bool isExact = configAttribute(display, configs[i], EGL_BUFFER_SIZE) == 32;
        for (const EGLint channel : {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE}) {
            isExact = isExact && configAttribute(display, configs[i], channel) == 8;
        }
        if (isExact) {
            exact.push_back(configs[i]);
        }
    }
    return exact;
}

EGLContext createES2Context(EGLDisplay display, EGLConfig config, const char* failure, std::string* error) {
    // The bound API is per-thread state and decides which kind of context eglCreateContext makes.
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        setError(error, eglFailure("OpenGL ES is not available"));
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        setError(error, eglFailure(failure));
    }
    return context;
}

EGLContext currentContext() { return tCurrentContext; }

bool makeContextCurrent(EGLDisplay display, EGLSurface surface, EGLContext context) {
    // A failed switch returns before the assignment, so the remembered context stays the last one
    // that succeeded.
    if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
        return false;
    }
    tCurrentContext = context;
    return true;
}

} // namespace shim
