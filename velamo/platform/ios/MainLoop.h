#pragma once

#include "shim/foundation/Clock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/quartzcore/FrameSource.h"
#include "shim/uikit/Application.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/base/WeakPtr.h"
#include "velamo/math/Vec2.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velamo {
class Application;
}

// The frame driver: starts a fresh script VM once the GL view is ready, then runs one frame per
// display refresh while the application is active. Main thread only.
class MainLoop {
public:
    MainLoop(velamo::Application* application, shim::RunLoop& loop,
             std::unique_ptr<shim::FrameSource> frameSource);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs firstStart on a later pass of the run loop, never inside the caller.
    void scheduleFirstStart();
    // The one path for the first start and every restart.
    void firstStart();
    void startMainLoop();
    void stopMainLoop();
    bool isRunning() const { return _frameSource->isRunning(); }
    // Rates of 0 or less are refused (false): the frame interval would divide by zero.
    bool setPreferredFPS(int fps);
    int preferredFPS() const { return _fps; }
    void doCaller();

    void appDidBecomeActive();
    void appDidBecomeInactive() { _isAppActive = false; }
    void statusBarOrientationChanged();

    void setFrameEndCallback(std::function<void()> callback) { _frameEndCallback = std::move(callback); }
    // The dt the last frame handed to the scheduler, in seconds: the time between the starts of
    // that frame and the one before it on the run loop's clock (one frame interval under a virtual
    // clock), 0 for the first frame of a VM and the first after the application becomes active again.
    float currentDt() const { return _dt; }
    // Milliseconds since the running VM started, on the run loop's clock.
    double millisecondsSinceVMStart() const;

private:
    // A run-loop pass between frames: the functions other threads posted to the scheduler.
    void performPostedFunctions();
    // Any thread: queues such a pass on `loop`; it runs only while the MainLoop `self` exists.
    static void postPassForPostedFunctions(shim::RunLoop& loop, velamo::WeakPtr<MainLoop> self);
    // The scheduler's step for a frame starting at `frameStart`, bounded; records the start.
    float stepTo(shim::Clock::Time frameStart);
    // The screen in pixels for a rotation: the launch size, turned when the rotation turns it.
    velamo::Vec2 getResolution(int rotation) const;

    velamo::Application* _application;
    shim::RunLoop& _loop;
    std::unique_ptr<shim::FrameSource> _frameSource;
    std::shared_ptr<velamo::Scheduler> _scheduler;
    int _fps = shim::FrameSource::kDefaultFramesPerSecond;
    bool _isAppActive;
    int _lastRotation = 0;
    // The rotation and pixel size the screen had at launch; other rotations derive from them.
    int _launchRotation = 0;
    velamo::Vec2 _launchSize;
    shim::Clock::Time _vmStartTime{};
    shim::Clock::Time _previousFrameStart{};
    bool _hasPreviousFrame = false;
    float _dt = 0.0F;
    std::function<void()> _frameEndCallback;
    shim::Application::ObserverId _activeObserver;
    shim::Application::ObserverId _inactiveObserver;
    shim::Application::ObserverId _orientationObserver;
    // Passes posted for scheduler work hold this loop weakly: none runs after it is gone.
    velamo::WeakPtrFactory<MainLoop> _weakFactory{this};
};
