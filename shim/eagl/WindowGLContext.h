#pragma once

#include "shim/eagl/FramePresenter.h"
#include "shim/eagl/GLContext.h"
#include "shim/eagl/X11EGLDisplay.h"

#include <EGL/egl.h>

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace shim {

// An OpenGL ES 2.0 context whose frames are shown in a window on the X server named by $DISPLAY
// (works under Xvfb). The game's context has no surface of its own, so the game only ever draws
// into the main framebuffer object, as headless. Presenting hands the frame's colour renderbuffer
// as an EGL image to a second context, current on the window's surface, which draws it there
// (FramePresenter) and swaps; then the game's context is current again. The two contexts share
// nothing else: the game's GL state (so the engine's GL state cache) and its object names are
// the same as headless. Swaps do not wait for the display; the frame source paces frames. Main
// thread only.
class WindowGLContext final : public GLContext {
    struct Key {};

public:
    // Opens a resizable window of width × height pixels titled `title`, with its contexts. Null,
    // with a one-line reason in `error`, when there is no X server, no window or no such context.
    static std::unique_ptr<WindowGLContext> create(const std::string& title, int width, int height,
                                                   std::string* error);

    WindowGLContext(Key, const X11EGLDisplay& display);
    ~WindowGLContext() override;
    WindowGLContext(const WindowGLContext&) = delete;
    WindowGLContext& operator=(const WindowGLContext&) = delete;

    bool makeCurrent() override;
    bool isCurrent() const override;
    bool present(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) override;

    // The window library's id of the window: its events carry it.
    uint32_t windowId() const;
    SDL_Window* window() const { return _window; }

private:
    bool openWindow(const std::string& title, int width, int height, EGLConfig config, std::string* error);
    bool createContexts(EGLConfig config, std::string* error);
    bool createPresenter(std::string* error);
    bool makePresentingCurrent();

    const X11EGLDisplay& _display;
    bool _videoStarted = false;
    SDL_Window* _window = nullptr;
    EGLSurface _surface = EGL_NO_SURFACE;
    EGLContext _context = EGL_NO_CONTEXT;
    EGLContext _presentingContext = EGL_NO_CONTEXT;
    std::unique_ptr<FramePresenter> _presenter;
};

} // namespace shim
