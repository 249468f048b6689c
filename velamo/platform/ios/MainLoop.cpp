#include "velamo/platform/ios/MainLoop.h"

#include "velamo/platform/ios/StartupTrace.h"

#include "velamo/audio/AudioEngine.h"
#include "velamo/base/VLAutoreleasePool.h"
#include "velamo/base/VLGLUtils.h"
#include "velamo/base/VLLog.h"
#include "velamo/platform/ios/Application.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The longest step one frame hands the scheduler: after a stall, repeating timers fire once per
// interval they owe, so an unbounded step would fire a burst of catch-up calls.
constexpr float kMaximumFrameStep = 0.25F;

int rotationOf(shim::DeviceOrientation orientation) {
    switch (orientation) {
    case shim::DeviceOrientation::PortraitUpsideDown: return 2;
    case shim::DeviceOrientation::LandscapeLeft: return 1;
    case shim::DeviceOrientation::LandscapeRight: return 3;
    default: return 0;
    }
}

// Register callback run first in every VM start: scripts see the screen size in pixels.
bool setCanvasCallback(se::Object* /*global*/) {
    auto* application = velamo::Application::getInstance();
    const float ratio = application->getDevicePixelRatio();
    const velamo::Vec2& size = application->getViewSize();
    const int width = static_cast<int>(size.x / ratio);
    const int height = static_cast<int>(size.y / ratio);
    char script[200] = {0};
    std::snprintf(script, sizeof(script), "window.innerWidth = %d; window.innerHeight = %d;", width, height);
    se::ScriptEngine::getInstance()->evalString(script);
    velamo::vlViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    return true;
}

} // namespace

MainLoop::MainLoop(velamo::Application* application, shim::RunLoop& loop,
                   std::unique_ptr<shim::FrameSource> frameSource)
    : _application(application), _loop(loop), _frameSource(std::move(frameSource)),
      _scheduler(application->getScheduler()) {
    auto& platform = shim::Application::shared();
    _isAppActive = platform.isActive();
    _lastRotation = rotationOf(platform.deviceOrientation());
    _launchRotation = _lastRotation;
    const shim::Rect& frame = application->getView()->frame();
    const double scale = application->getView()->contentScaleFactor();
    _launchSize = velamo::Vec2(static_cast<float>(frame.size.width * scale),
                               static_cast<float>(frame.size.height * scale));
    // Ticks count time on the run loop's clock, so virtual-clock runs see exact frame times.
    velamo::EventDispatcher::setTickClock([this] { return millisecondsSinceVMStart(); });
    jsb_set_performance_clock([this] { return millisecondsSinceVMStart(); });
    using Notification = shim::Application::Notification;
    _activeObserver = platform.addObserver(Notification::DidBecomeActive, [this] { appDidBecomeActive(); });
    _inactiveObserver = platform.addObserver(Notification::WillResignActive, [this] { appDidBecomeInactive(); });
    _orientationObserver = platform.addObserver(Notification::DidChangeStatusBarOrientation,
                                                [this] { statusBarOrientationChanged(); });
    // Work posted from other threads runs on the next pass of the run loop, not only at the next
    // frame, so a network exchange is not held to one step per frame.
    // Only other threads' work wakes the loop (the main thread's own posts wait for the frame, as
    // before); the pass finds out on the main thread whether this loop still exists.
    velamo::WeakPtr<MainLoop> self = _weakFactory.getWeakPtr();
    shim::RunLoop* runLoop = &_loop;
    const std::thread::id mainThread = std::this_thread::get_id();
    _scheduler->setPostedFunctionNotifier([runLoop, self, mainThread] {
        if (std::this_thread::get_id() == mainThread) {
            return;
        }
        postPassForPostedFunctions(*runLoop, self);
    });
}

// Any thread.
void MainLoop::postPassForPostedFunctions(shim::RunLoop& loop, velamo::WeakPtr<MainLoop> self) {
    loop.post([self = std::move(self)] {
        if (MainLoop* alive = self.get()) {
            alive->performPostedFunctions();
        }
    });
}

MainLoop::~MainLoop() {
    _scheduler->setPostedFunctionNotifier(nullptr);
    stopMainLoop();
    velamo::EventDispatcher::setTickClock(nullptr);
    jsb_set_performance_clock(nullptr);
    auto& platform = shim::Application::shared();
    platform.removeObserver(_activeObserver);
    platform.removeObserver(_inactiveObserver);
    platform.removeObserver(_orientationObserver);
}

void MainLoop::performPostedFunctions() {
    if (!_isAppActive || !_application->getView()->isReady()) {
        return; // the next frame runs them
    }
    _application->getView()->getContext()->makeCurrent();
    const bool left = _scheduler->performPostedFunctions();
    se::ScriptEngine::getInstance()->runPendingTasks();
    // What the turn's budget left was announced already: a later pass runs it, after the frames
    // and timers due by then. (The main thread's own posts still wait for the frame.)
    if (left) {
        postPassForPostedFunctions(_loop, _weakFactory.getWeakPtr());
    }
}

void MainLoop::scheduleFirstStart() {
    _loop.addTimer(shim::Clock::Time::zero(), [this] { firstStart(); });
}

void MainLoop::firstStart() {
    if (!_application->getView()->isReady()) {
        scheduleFirstStart();
        return;
    }
    StartupTrace::mark("first start on the run loop");
    // Sounds and their script callbacks belong to the old VM: they go while it still runs.
    velamo::AudioEngine::uncacheAll();
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
    se::ScriptEngine::getInstance()->cleanup();
    // Clean-up stops worker pools whose last results are posted now, and its hooks may add
    // timers: all of it belongs to the old VM and must never reach the new one.
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
    velamo::PoolManager::getInstance()->getCurrentPool()->clear();
    velamo::EventDispatcher::init();
    velamo::vlResetStateForNewVM();
    se::ScriptEngine::getInstance()->addRegisterCallback(setCanvasCallback);
    _vmStartTime = _loop.clock().now();
    // Starting a VM is not game time: its first frame steps the scheduler by nothing.
    _hasPreviousFrame = false;
    if (_application->applicationDidFinishLaunching()) {
        startMainLoop();
    }
}

void MainLoop::startMainLoop() {
    stopMainLoop();
    _frameSource->setPreferredFramesPerSecond(_fps);
    _frameSource->start([this] { doCaller(); });
}

void MainLoop::stopMainLoop() {
    if (_frameSource->isRunning()) {
        _frameSource->stop();
    }
}

bool MainLoop::setPreferredFPS(int fps) {
    if (fps <= 0) {
        velamo::log("Refused frame rate %d: it must be positive.", fps);
        return false;
    }
    _fps = fps;
    startMainLoop();
    return true;
}

void MainLoop::doCaller() {
    if (!_isAppActive) {
        return;
    }
    VLEAGLView* view = _application->getView();
    view->getContext()->makeCurrent();
    _dt = stepTo(_loop.clock().now());
    _scheduler->update(_dt);
    velamo::EventDispatcher::dispatchTickEvent(_dt);
    se::ScriptEngine::getInstance()->runPendingTasks();
    view->swapBuffers();
    velamo::PoolManager::getInstance()->getCurrentPool()->clear();
    if (_frameEndCallback) {
        _frameEndCallback();
    }
}

void MainLoop::statusBarOrientationChanged() {
    const int rotation = rotationOf(shim::Application::shared().deviceOrientation());
    if (rotation != _lastRotation) {
        velamo::EventDispatcher::dispatchOrientationChangeEvent(rotation);
        _lastRotation = rotation;
    }
    const velamo::Vec2 resolution = getResolution(rotation);
    const int width = static_cast<int>(resolution.x);
    const int height = static_cast<int>(resolution.y);
    // The root view follows the screen, so the backing store takes the new size before scripts
    // hear of it.
    VLEAGLView* view = _application->getView();
    const double scale = view->contentScaleFactor();
    if (static_cast<int>(view->frame().size.width * scale) != width ||
        static_cast<int>(view->frame().size.height * scale) != height) {
        view->setFrame(shim::Rect{{0, 0}, {width / scale, height / scale}});
    }
    velamo::Application::getInstance()->updateViewSize(width, height);
}

velamo::Vec2 MainLoop::getResolution(int rotation) const {
    const bool turned = (rotation % 2) != (_launchRotation % 2);
    return turned ? velamo::Vec2(_launchSize.y, _launchSize.x) : _launchSize;
}

void MainLoop::appDidBecomeActive() {
    _isAppActive = true;
    // Time spent inactive is not game time: the next frame starts the count again.
    _hasPreviousFrame = false;
}

float MainLoop::stepTo(shim::Clock::Time frameStart) {
    const bool first = !_hasPreviousFrame;
    const shim::Clock::Time elapsed = frameStart - _previousFrameStart;
    _previousFrameStart = frameStart;
    _hasPreviousFrame = true;
    if (first || elapsed <= shim::Clock::Time::zero()) {
        return 0.0F;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<float>(std::min(seconds, static_cast<double>(kMaximumFrameStep)));
}

double MainLoop::millisecondsSinceVMStart() const {
    const auto elapsed = _loop.clock().now() - _vmStartTime;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
}
