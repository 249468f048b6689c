#pragma once

#include <EGL/egl.h>

#include <string>

struct _XDisplay;

namespace shim {

// The X server named by $DISPLAY as an EGL display, opened on first use and kept for the life of
// the process (our own connection, apart from the window library's). Kept open for the same
// reason as the surfaceless display: terminating an EGL display kills every context on it, and
// Mesa leaks driver state each time one goes. Windows and their contexts are what come and go.
class X11EGLDisplay {
public:
    // The initialised display; null, with the reason in `error`, when there is no X server or
    // no EGL on it (the next call tries again). Main thread only.
    static const X11EGLDisplay* get(std::string* error);

    EGLDisplay handle() const { return _display; }
    // The X visual that windows on this server get unless told otherwise.
    unsigned long defaultVisual() const { return _defaultVisual; }
    // Whether the display lists the extension `name` (a whole name, not a part of one).
    bool hasExtension(const char* name) const;

private:
    X11EGLDisplay(_XDisplay* connection, EGLDisplay display, unsigned long defaultVisual)
        : _connection(connection), _display(display), _defaultVisual(defaultVisual) {}

    // Held, never closed: the EGL display draws through it.
    [[maybe_unused]] _XDisplay* _connection;
    EGLDisplay _display;
    unsigned long _defaultVisual;
};

} // namespace shim
