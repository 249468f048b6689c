#pragma once

#include <EGL/egl.h>

#include <string>

namespace shim {

// Mesa's surfaceless EGL display, opened on first use and kept for the life of the process. EGL
// displays are process-wide: terminating one kills every context on it, and Mesa leaks driver
// state each time a terminated display unloads its driver. Contexts are what come and go.
class SurfacelessDisplay {
public:
    // The initialised display; null, with the reason in `error`, when there is none (the next
    // call tries again). Any thread.
    static const SurfacelessDisplay* get(std::string* error);

    EGLDisplay handle() const { return _display; }
    // Whether the display lists the extension `name` (a whole name, not a part of one).
    bool hasExtension(const char* name) const;

private:
    explicit SurfacelessDisplay(EGLDisplay display) : _display(display) {}

    EGLDisplay _display;
};

} // namespace shim
