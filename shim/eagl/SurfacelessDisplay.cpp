/*
 * Opens Mesa's surfaceless EGL display on the first successful call to get() and hands the same
 * object to later callers. hasExtension() asks EGL for the extension string at each call and keeps
 * no copy.
 */
#include "shim/eagl/SurfacelessDisplay.h"

#include "shim/eagl/EGLSupport.h"
#include "shim/eagl/ExtensionList.h"
#include "shim/eagl/GLContext.h"

#include <EGL/eglext.h>

#include <mutex>

namespace shim {

namespace {

std::mutex s_openMutex;

} // namespace

const SurfacelessDisplay* SurfacelessDisplay::get(std::string* error) {
    static const SurfacelessDisplay* s_display = nullptr;
    // Held during the opening too, so two threads that arrive first cannot both open the display.
    std::lock_guard<std::mutex> lock(s_openMutex);
    if (s_display == nullptr) {
        GLContext::requestTrueES2();
        const EGLPlatform platform{EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                   "EGL_MESA_platform_surfaceless", "the surfaceless platform",
                                   "no surfaceless display", "cannot initialise the surfaceless display"};
        EGLDisplay handle = openPlatformDisplay(platform, error);
        if (handle == EGL_NO_DISPLAY) {
            return nullptr;
        }
        // Its destructor leaves the display open: it closes with the process.
        static const SurfacelessDisplay display(handle);
        // Set only on success: after a failure the pointer is still null, and the next call opens
        // again.
        s_display = &display;
    }
    return s_display;
}

bool SurfacelessDisplay::hasExtension(const char* name) const {
    return extensionListContains(eglQueryString(_display, EGL_EXTENSIONS), name);
}

} // namespace shim
