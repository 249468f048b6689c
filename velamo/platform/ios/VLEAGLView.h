#pragma once

#include "shim/coregraphics/Geometry.h"
#include "shim/eagl/GLContext.h"
#include "shim/eagl/GLSurface.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"

#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one view the game draws into: owns the GL context and the main framebuffer, presents each
// frame and turns injected touches (tests, window input) into touch events with ids 0 to 9.
// Main thread only.
class VLEAGLView {
    struct Key {};

public:
    // Colour formats of the view's backing store.
    static const char* const kEAGLColorFormatRGB565;
    static const char* const kEAGLColorFormatRGBA8;

    // One finger as the platform reports it: `identity` stays the same for every phase of the
    // finger's touch; the location is in points of the view, origin at the top left.
    struct Touch {
        uintptr_t identity = 0;
        double x = 0;
        double y = 0;
    };

    // Frame sizes are in points; the backing store is frame size × contentScaleFactor pixels.
    // `context` may be null: a headless context is made then. Null when the view cannot exist;
    // a context that cannot be made still yields a view (logged), as on the device.
    static std::unique_ptr<VLEAGLView> viewWithFrame(const shim::Rect& frame, const std::string& pixelFormat,
                                                     GLuint depthFormat, bool preserveBackbuffer,
                                                     std::unique_ptr<shim::GLContext> context, bool multiSampling,
                                                     unsigned numberOfSamples, double contentScaleFactor = 1.0);

    VLEAGLView(Key, const shim::Rect& frame, double contentScaleFactor);
    ~VLEAGLView();
    VLEAGLView(const VLEAGLView&) = delete;
    VLEAGLView& operator=(const VLEAGLView&) = delete;

    bool isReady() const { return _isReady; }
    // The surface that holds the context; null when context creation failed.
    shim::GLSurface* getContext() const { return _surface.get(); }
    // The framebuffer the game draws into (never 0 once set up).
    GLuint getDefaultFramebuffer() const { return _surface ? _surface->framebuffer() : 0; }
    double contentScaleFactor() const { return _contentScaleFactor; }
    const shim::Rect& frame() const { return _frame; }

    // Whether multisampling and framebuffer discards are in effect on this GL.
    bool isMultisampling() const { return _multisampling; }
    bool isDiscardFramebufferSupported() const { return _discardFramebufferSupported; }

    void setPreventTouchEvent(bool flag) { _needToPreventTouch = flag; }
    // What a touch does while touches are prevented (the edit box closes itself).
    void setPreventedTouchHandler(std::function<void()> handler) { _preventedTouchHandler = std::move(handler); }
    // Whether the application is in the background, where layout does nothing.
    void setBackgroundQuery(std::function<bool()> query) { _isInBackground = std::move(query); }
    // 1 on this platform; coordinates are divided by it.
    void setDevicePixelRatio(uint8_t ratio) { _devicePixelRatio = ratio == 0 ? 1 : ratio; }

    // Changes the frame (points) and lays the view out again.
    void setFrame(const shim::Rect& frame);
    // Gives the framebuffer storage for the current frame size; the view is ready after it.
    void layoutSubviews();
    // Presents the current frame.
    void swapBuffers();

    void touchesBegan(const std::vector<Touch>& touches);
    void touchesMoved(const std::vector<Touch>& touches);
    void touchesEnded(const std::vector<Touch>& touches);
    void touchesCancelled(const std::vector<Touch>& touches);

    static constexpr int kMaxTouches = 10;

private:
    bool setupGLContext(std::unique_ptr<shim::GLContext> context);
    void setupMultisampling(unsigned numberOfSamples);
    void setupDiscard();
    void deliverTouch(velamo::TouchEvent& event, const std::vector<Touch>& touches, bool release);
    int pixelWidth() const;
    int pixelHeight() const;

    std::unique_ptr<shim::GLSurface> _surface;
    shim::Rect _frame;
    double _contentScaleFactor = 1.0;
    uint8_t _devicePixelRatio = 1;

    std::string _pixelformatString;
    GLenum _pixelformat = 0;
    GLuint _depthFormat = 0;
    bool _preserveBackbuffer = false;
    bool _multisampling = false;
    int _requestedSamples = 0;
    bool _discardFramebufferSupported = false;
    void (*_discardFramebuffer)(GLenum, GLsizei, const GLenum*) = nullptr;

    uint32_t _touchIds = 0;
    std::array<uintptr_t, kMaxTouches> _touches{};
    std::array<bool, kMaxTouches> _touchSlotUsed{};
    bool _isReady = false;
    bool _needToPreventTouch = false;
    std::function<void()> _preventedTouchHandler;
    std::function<bool()> _isInBackground;
};
