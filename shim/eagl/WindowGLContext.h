#pragma once

#include "shim/eagl/FramePresenter.h"
#include "shim/eagl/GLContext.h"
#include "shim/eagl/X11EGLDisplay.h"

#include <EGL/egl.h>

#include <cstdint>
#include <functional>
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

    // What is laid over each frame shown, drawn by the caller: premultiplied RGBA pixels, bottom
    // row first, stretched over the window; `changed` says whether they differ from the last
    // ones handed over. The source answers false when there is nothing to lay over now. It is
    // asked with the window's size in pixels, on the main thread, inside present().
    struct Overlay {
        const uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool changed = false;
    };
    using OverlaySource = std::function<bool(int targetWidth, int targetHeight, Overlay* overlay)>;
    // An empty source lays nothing over.
    void setOverlaySource(OverlaySource source) { _overlaySource = std::move(source); }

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
    OverlaySource _overlaySource;
};

} // namespace shim
