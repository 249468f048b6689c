#pragma once

#include <EGL/egl.h>

#include <string>
#include <vector>

namespace shim {

// What the EGL displays and contexts share: opening a platform's display, choosing an exact
// RGBA8888 configuration, making an OpenGL ES 2 context and wording their failures.

// Sets `*error` to `text` unless `error` is null.
void setError(std::string* error, std::string text);

// "EGL: <what> (EGL error 0x....)" with the thread's last EGL error.
std::string eglFailure(const char* what);

// A platform's EGL display, and how its failures read.
struct EGLPlatform {
    EGLenum platform;
    void* nativeDisplay;
    const char* extension;        // the client extension that brings the platform
    const char* name;             // "the X11 platform", for "EGL: <name> (<extension>) is missing"
    const char* noDisplay;        // why no display came back
    const char* cannotInitialise; // why the display did not initialise
};

// The initialised display of `platform`; EGL_NO_DISPLAY, with a one-line reason in `error`.
EGLDisplay openPlatformDisplay(const EGLPlatform& platform, std::string* error);

// The value of `name` in `config`, or -1 when the display does not say.
EGLint configAttribute(EGLDisplay display, EGLConfig config, EGLint name);

// The configurations for OpenGL ES 2 on `surfaceType` (EGL_DONT_CARE for any) with exactly 8 bits
// per channel, in EGL's order: eglChooseConfig also returns deeper ones.
std::vector<EGLConfig> exactRGBA8888Configs(EGLDisplay display, EGLint surfaceType);

// A new OpenGL ES 2 context on `config`; EGL_NO_CONTEXT, with eglFailure(`failure`) in `error`.
EGLContext createES2Context(EGLDisplay display, EGLConfig config, const char* failure, std::string* error);

// The context this thread last made current through makeContextCurrent. Asking EGL instead costs
// system calls in its dispatch layer on every question, which a frame loop asks every frame.
EGLContext currentContext();

// eglMakeCurrent with `surface` to draw and read (EGL_NO_CONTEXT releases); remembered for
// currentContext() when it succeeds. Every context switch of the shim goes through here.
bool makeContextCurrent(EGLDisplay display, EGLSurface surface, EGLContext context);

} // namespace shim
