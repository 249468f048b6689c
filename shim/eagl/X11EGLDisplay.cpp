/*
 * Connects to the X server, opens an EGL display on that connection and keeps the pair, with the
 * default visual's id, in one static object. get() builds it on the first success and returns it
 * from then on; it takes no lock.
 */
#include "shim/eagl/X11EGLDisplay.h"

#include "shim/eagl/EGLSupport.h"
#include "shim/eagl/ExtensionList.h"
#include "shim/eagl/GLContext.h"

#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace shim {

const X11EGLDisplay* X11EGLDisplay::get(std::string* error) {
    static const X11EGLDisplay* s_display = nullptr;
    if (s_display != nullptr) {
        return s_display;
    }
    GLContext::requestTrueES2();
    // A null name makes Xlib read $DISPLAY itself; the variable is fetched below only for the
    // message.
    Display* x11 = XOpenDisplay(nullptr);
    if (x11 == nullptr) {
        const char* name = std::getenv("DISPLAY");
        setError(error, std::string("X11: cannot open the display \"") + (name != nullptr ? name : "") + "\"");
        return nullptr;
    }
    const EGLPlatform platform{EGL_PLATFORM_X11_EXT, x11, "EGL_EXT_platform_x11", "the X11 platform",
                               "no display for the X server", "cannot initialise the X server's display"};
    EGLDisplay handle = openPlatformDisplay(platform, error);
    if (handle == EGL_NO_DISPLAY) {
        // The next call opens a new connection, so without this each failed attempt would leave
        // one more behind.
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
