#pragma once

#include "shim/eagl/GLContext.h"
#include "shim/foundation/RunLoop.h"
#include "shim/quartzcore/FrameSource.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/math/Vec2.h"
#include "velamo/platform/ios/VLEAGLView.h"
#include "velamo/platform/ios/RenderTexture.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MainLoop;

namespace velamo {

// The engine's one application object: owns the GL view and the frame driver, holds the
// scheduler every subsystem uses, and restarts the script VM on request. Main thread only.
class Application {
public:
    enum class PixelFormat { RGB565 = 1, RGBA8 = 2 };
    enum class DepthFormat { None = 0, D24 = 1, D24S8 = 4, DepthStencil = 6 };

    // What the host hands over: the main run loop (outlives the application), the frame source
    // that paces frames, and the GL context for the view (null: the view makes a headless one).
    struct Platform {
        shim::RunLoop* runLoop = nullptr;
        std::unique_ptr<shim::FrameSource> frameSource;
        std::unique_ptr<shim::GLContext> context;
    };

    Application(const std::string& name, int width, int height, Platform platform);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool applicationDidFinishLaunching() { return true; }
    virtual void onPause() {}
    virtual void onResume() {}
    // The backing store is always RGBA8 with D24S8 here; the choice is recorded by the view.
    virtual void onCreateView(PixelFormat& pixelFormat, DepthFormat& depthFormat, int& multisamplingCount);

    static Application* getInstance() { return _instance; }
    std::shared_ptr<Scheduler> getScheduler() const { return _scheduler; }
    VLEAGLView* getView() const { return _view.get(); }
    RenderTexture* getRenderTexture() const { return _renderTexture.get(); }
    shim::RunLoop& getRunLoop() const { return *_runLoop; }
    GLint getMainFBO() const { return _mainFBO; }
    uint8_t getDevicePixelRatio() const { return _devicePixelRatio; }
    bool isDownsampleEnabled() const { return false; }
    bool isMultitouch() const { return _multiTouch; }
    const Vec2& getViewSize() const { return _viewSize; }

    // The view tracks up to ten touches either way; the flag is what scripts asked for.
    void setMultitouch(bool enabled) { _multiTouch = enabled; }
    // Stores the size; scripts hear of it through the event dispatcher's resize event.
    void updateViewSize(int width, int height);

    // Schedules the first start on a later pass of the run loop.
    void start();
    // Stops frames and schedules a fresh start of the script VM on a later pass.
    void restart();
    // Asks the host to end the process; the run loop stops after the current pass.
    void end();
    // Refuses rates of 0 or less (false) and keeps the previous one.
    bool setPreferredFramesPerSecond(int fps);

    // Called at the end of every frame that did work (frame limits, screenshots).
    void setFrameEndCallback(std::function<void()> callback);
    void setEndCallback(std::function<void()> callback) { _endCallback = std::move(callback); }

    MainLoop& getMainLoop() const { return *_mainLoop; }

private:
    void createView(int width, int height, std::unique_ptr<shim::GLContext> context);

    static Application* _instance;
    static std::shared_ptr<Scheduler> _scheduler;

    shim::RunLoop* _runLoop = nullptr;
    std::unique_ptr<VLEAGLView> _view;
    std::unique_ptr<MainLoop> _mainLoop;
    std::unique_ptr<RenderTexture> _renderTexture;
    GLint _mainFBO = 0;
    uint8_t _devicePixelRatio = 1;
    bool _multiTouch = false;
    Vec2 _viewSize;
    std::function<void()> _endCallback;
};

} // namespace velamo
