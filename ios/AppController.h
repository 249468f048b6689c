#pragma once

#include "Classes/AppDelegate.h"
#include "ios/HostOptions.h"
#include "shim/eagl/GLContext.h"
#include "shim/foundation/RunLoop.h"
#include "shim/systemconfiguration/ReachabilityMonitor.h"
#include "shim/uikit/Application.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The application controller: builds the GL view and the engine application at launch, turns
// life-cycle events into engine calls, passes every event on to the game SDK, reports the
// network status to the SDK bridge and tears the engine down at termination. Main thread only.
class AppController final : public shim::ApplicationDelegate {
public:
    // Makes the GL context for a view of width × height pixels; null with a reason in `error`.
    using ContextFactory =
        std::function<std::unique_ptr<shim::GLContext>(int width, int height, std::string* error)>;

    AppController(const HostOptions& options, shim::RunLoop& loop);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Where the view's context comes from; a headless context unless set before launching.
    void setContextFactory(ContextFactory factory) { _contextFactory = std::move(factory); }
    // False with a one-line reason in `error` when no GL view can be made.
    bool didFinishLaunching(std::string* error);
    // Writes the last frame as PNG; false with a reason in `error`.
    bool writeScreenshot(const std::string& path, std::string* error);
    // Any thread, after launching: ends running script code and any later, and releases a
    // debugger wait or pause, so that the run loop can return.
    void requestStop();

    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    void applicationDidReceiveMemoryWarning() override;
    void applicationWillTerminate() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    // Always true, whatever the game SDK answers.
    bool openURL(const std::string& url) override;
    // The game SDK's answer, unchanged.
    uint64_t supportedInterfaceOrientations() override;

    // The number the SDK bridge gets for a network status, after logging its name.
    static int32_t reportNetworkStatus(shim::ReachabilityMonitor::Status status);

    AppDelegate* application() const { return _app.get(); }
    int64_t framesRun() const { return _frames; }
    // The run ends with status 1 when a start script failed to evaluate.
    bool startScriptFailed() const { return _app != nullptr && _app->startScriptFailed(); }

private:
    void onFrameEnd();
    // The status bar takes the device's side, and the SDKs hear of the turn from the
    // notification centre.
    static void orientationChanged();
    // The SDKs' shared objects (their dialogs, pages, timers and observers) go in reverse order
    // of start, while what they reach still exists.
    static void tearDownSdks();

    const HostOptions& _options;
    shim::RunLoop& _loop;
    ContextFactory _contextFactory;
    std::unique_ptr<AppDelegate> _app;
    std::unique_ptr<shim::ReachabilityMonitor> _manager;
    shim::Application::ObserverId _orientationObserver = 0;
    bool _terminated = false;
    int64_t _frames = 0;
};
