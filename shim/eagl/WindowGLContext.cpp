#include "shim/eagl/WindowGLContext.h"

#include "shim/eagl/EGLSupport.h"

#include "shim/eagl/SdlLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

// Last: it brings Xlib's macros.
#include <SDL2/SDL_syswm.h>

namespace shim {

namespace {

// Exactly 8 bits per channel for windows, preferring the server's default visual so that the
// window needs no colour map of its own; null when there is none.
EGLConfig chooseWindowConfig(const X11EGLDisplay& display) {
    const std::vector<EGLConfig> configs = exactRGBA8888Configs(display.handle(), EGL_WINDOW_BIT);
    for (const EGLConfig config : configs) {
        const EGLint visual = configAttribute(display.handle(), config, EGL_NATIVE_VISUAL_ID);
        if (static_cast<unsigned long>(visual) == display.defaultVisual()) {
            return config;
        }
    }
    return configs.empty() ? nullptr : configs.front();
}

// SDL's X11 back end is the one whose windows EGL can draw to here.
bool startVideo(std::string* error) {
    const SdlLibrary* library = SdlLibrary::load(error);
    if (library == nullptr) {
        return false;
    }
    const SdlLibrary& sdl = *library;
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(error, std::string("SDL: cannot open the display: ") + sdl.GetError());
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<WindowGLContext> WindowGLContext::create(const std::string& title, int width, int height,
                                                         std::string* error) {
    GLContext::requestTrueES2();
    const X11EGLDisplay* display = X11EGLDisplay::get(error);
    if (display == nullptr) {
        return nullptr;
    }
    for (const char* extension : {"EGL_KHR_surfaceless_context", "EGL_KHR_gl_renderbuffer_image"}) {
        if (!display->hasExtension(extension)) {
            setError(error, std::string("EGL: the X server's display lacks ") + extension);
            return nullptr;
        }
    }
    EGLConfig config = chooseWindowConfig(*display);
    if (config == nullptr) {
        setError(error, "EGL: no RGBA8888 window configuration for OpenGL ES 2");
        return nullptr;
    }
    auto context = std::make_unique<WindowGLContext>(Key{}, *display);
    if (!context->createContexts(config, error) || !context->openWindow(title, width, height, config, error) ||
        !context->createPresenter(error) || !context->makeCurrent()) {
        return nullptr;
    }
    return context;
}

WindowGLContext::WindowGLContext(Key, const X11EGLDisplay& display) : _display(display) {}

WindowGLContext::~WindowGLContext() {
    const EGLDisplay display = _display.handle();
    if (_presenter && !makePresentingCurrent()) {
        // With no context current the deletes go nowhere; the context frees the names as it goes.
        makeContextCurrent(display, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    _presenter.reset();
    const EGLContext current = currentContext();
    if (current != EGL_NO_CONTEXT && (current == _context || current == _presentingContext)) {
        makeContextCurrent(display, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (_presentingContext != EGL_NO_CONTEXT) {
        eglDestroyContext(display, _presentingContext);
    }
    if (_context != EGL_NO_CONTEXT) {
        eglDestroyContext(display, _context);
    }
    if (_surface != EGL_NO_SURFACE) {
        eglDestroySurface(display, _surface);
    }
    if (_window != nullptr) {
        SdlLibrary::get().DestroyWindow(_window);
    }
    if (_videoStarted) {
        SdlLibrary::get().QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool WindowGLContext::createContexts(EGLConfig config, std::string* error) {
    _context = createES2Context(_display.handle(), config, "cannot create an OpenGL ES 2 context", error);
    if (_context == EGL_NO_CONTEXT) {
        return false;
    }
    _presentingContext =
        createES2Context(_display.handle(), config, "cannot create the window's presenting context", error);
    return _presentingContext != EGL_NO_CONTEXT;
}

bool WindowGLContext::openWindow(const std::string& title, int width, int height, EGLConfig config,
                                 std::string* error) {
    _videoStarted = startVideo(error);
    if (!_videoStarted) {
        return false;
    }
    // The window takes the configuration's visual, or EGL cannot draw to it.
    const std::string visual = std::to_string(configAttribute(_display.handle(), config, EGL_NATIVE_VISUAL_ID));
    SdlLibrary::get().SetHintWithPriority(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str(), SDL_HINT_OVERRIDE);
    _window = SdlLibrary::get().CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    SdlLibrary::get().ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    if (_window == nullptr) {
        setError(error, std::string("SDL: cannot open a window: ") + SdlLibrary::get().GetError());
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SdlLibrary::get().GetWindowWMInfo(_window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        setError(error, "SDL: the window is not an X11 window");
        return false;
    }
    _surface = eglCreateWindowSurface(_display.handle(), config,
                                      static_cast<EGLNativeWindowType>(info.info.x11.window), nullptr);
    if (_surface == EGL_NO_SURFACE) {
        setError(error, eglFailure("cannot draw to the window"));
        return false;
    }
    return true;
}

bool WindowGLContext::createPresenter(std::string* error) {
    if (!makePresentingCurrent()) {
        setError(error, eglFailure("cannot make the presenting context current"));
        return false;
    }
    eglSwapInterval(_display.handle(), 0);
    _presenter = FramePresenter::create(error);
    if (!_presenter) {
        return false;
    }
    // The window starts black. The swap also makes EGL read the window's size again before the
    // next frame: it does so after every swap, and a first frame would otherwise be drawn at the
    // size the window had when this context was first made current.
    glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    if (eglSwapBuffers(_display.handle(), _surface) != EGL_TRUE) {
        setError(error, eglFailure("cannot show the window's first picture"));
        return false;
    }
    return true;
}

bool WindowGLContext::makeCurrent() {
    return isCurrent() || makeContextCurrent(_display.handle(), EGL_NO_SURFACE, _context);
}

bool WindowGLContext::isCurrent() const { return currentContext() == _context; }

bool WindowGLContext::makePresentingCurrent() {
    return makeContextCurrent(_display.handle(), _surface, _presentingContext);
}

bool WindowGLContext::present(GLuint /*framebuffer*/, GLuint colorRenderbuffer, int width, int height) {
    // Another context reads the frame next: it must be complete, not merely queued.
    glFinish();
    // Made anew each frame: an image keeps the storage it was made from, and the view may have
    // given the renderbuffer new storage since the last frame.
    const EGLImage frame = eglCreateImage(_display.handle(), _context, EGL_GL_RENDERBUFFER,
                                          reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(colorRenderbuffer)),
                                          nullptr);
    if (frame == EGL_NO_IMAGE || !makePresentingCurrent()) {
        if (frame != EGL_NO_IMAGE) {
            eglDestroyImage(_display.handle(), frame);
        }
        makeCurrent();
        return false;
    }
    int targetWidth = 0;
    int targetHeight = 0;
    SdlLibrary::get().GetWindowSizeInPixels(_window, &targetWidth, &targetHeight);
    bool drawn = _presenter->draw(frame, width, height, targetWidth, targetHeight);
    eglDestroyImage(_display.handle(), frame);
    Overlay overlay;
    if (drawn && _overlaySource && _overlaySource(targetWidth, targetHeight, &overlay)) {
        drawn = _presenter->drawOverlay(overlay.pixels, overlay.width, overlay.height, overlay.changed);
    }
    const bool swapped = drawn && eglSwapBuffers(_display.handle(), _surface) == EGL_TRUE;
    return makeCurrent() && swapped;
}

uint32_t WindowGLContext::windowId() const { return SdlLibrary::get().GetWindowID(_window); }

} // namespace shim
