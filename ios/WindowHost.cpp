/*
 * Turns one window's events into calls on the view tree, the engine's GL view and the shared
 * platform application. A repeating run-loop timer polls the event source, which calls back the
 * handlers bound here. Touches pass through the view router, and what it leaves goes on to the GL
 * view; text and editing keys go to the router alone. Handlers that need the engine look it up on
 * each call and hand it nothing when there is none.
 */
#include "ios/WindowHost.h"

#include "shim/uikit/Application.h"
#include "velamo/platform/ios/Application.h"

namespace {

using Phase = shim::WindowEventSource::Phase;
using shim::DeviceOrientation;

// The device orientation that shows the interface on the given side, preferring the one the
// platform lists first; Unknown when the mask allows neither.
DeviceOrientation allowedOrientation(bool landscape, uint64_t mask) {
    if (landscape) {
        // The device turned left shows the interface turned right, and the other way round.
        if ((mask & shim::kInterfaceOrientationMaskLandscapeRight) != 0) {
            return DeviceOrientation::LandscapeLeft;
        }
        // Reached only when the right side is not allowed: a mask with just the left interface
        // side gives LandscapeRight, one with only portrait sides gives Unknown.
        return (mask & shim::kInterfaceOrientationMaskLandscapeLeft) != 0 ? DeviceOrientation::LandscapeRight
                                                                          : DeviceOrientation::Unknown;
    }
    if ((mask & shim::kInterfaceOrientationMaskPortrait) != 0) {
        return DeviceOrientation::Portrait;
    }
    return (mask & shim::kInterfaceOrientationMaskPortraitUpsideDown) != 0 ? DeviceOrientation::PortraitUpsideDown
                                                                            : DeviceOrientation::Unknown;
}

} // namespace

// `handlers()` runs while the members are still being built. That works because the callbacks only
// store `this`, and `_views`, declared before `_events`, already exists.
WindowHost::WindowHost(shim::RunLoop& loop, uint32_t windowId) : _loop(loop), _events(windowId, handlers()) {
    shim::WindowEventSource::startTextInput();
    _timer = _loop.addRepeatingTimer(kPollInterval, [this] { _events.poll(); });
}

shim::WindowEventSource::Handlers WindowHost::handlers() {
    shim::WindowEventSource::Handlers handlers;
    handlers.touches = [this](Phase phase, const std::vector<shim::WindowEventSource::Touch>& touches) {
        onTouches(phase, touches);
    };
    handlers.text = [this](const std::string& text) { _views.insertText(text); };
    handlers.composition = [this](const std::string& text) { _views.setComposition(text); };
    handlers.editKey = [this](shim::WindowEventSource::EditKey key) { _views.pressKey(key); };
    handlers.focusChanged = [this](bool focused) { onFocusChanged(focused); };
    handlers.visibilityChanged = [this](bool visible) { onVisibilityChanged(visible); };
    handlers.resized = [this](int width, int height) { onResized(width, height); };
    handlers.quit = [this] { onQuit(); };
    return handlers;
}

// The timer's callback holds a bare `this`, so it is cancelled before the members it polls are
// destroyed.
WindowHost::~WindowHost() { _loop.cancelTimer(_timer); }

void WindowHost::onTouches(Phase phase, const std::vector<shim::WindowEventSource::Touch>& all) {
    // Routing comes before the engine check, so the view tree gets its touches even while no
    // engine exists.
    const std::vector<shim::WindowEventSource::Touch> touches = _views.routeTouches(phase, all);
    velamo::Application* application = velamo::Application::getInstance();
    if (application == nullptr || touches.empty()) {
        return;
    }
    VLEAGLView* view = application->getView();
    // Fractions of the window become points of the view, whatever size the window shows it at.
    const shim::Size& size = view->frame().size;
    std::vector<VLEAGLView::Touch> viewTouches;
    viewTouches.reserve(touches.size());
    for (const auto& touch : touches) {
        // A touch at 0.5, 0.25 over a view of 800 × 600 points lands at 400, 150. The identity is
        // carried over unchanged.
        viewTouches.push_back({touch.identity, touch.x * size.width, touch.y * size.height});
    }
    switch (phase) {
    case Phase::Began: view->touchesBegan(viewTouches); break;
    case Phase::Moved: view->touchesMoved(viewTouches); break;
    case Phase::Ended: view->touchesEnded(viewTouches); break;
    case Phase::Cancelled: view->touchesCancelled(viewTouches); break;
    }
}

void WindowHost::onFocusChanged(bool focused) {
    if (focused) {
        shim::Application::shared().becomeActive();
    } else {
        shim::Application::shared().resignActive();
    }
}

void WindowHost::onVisibilityChanged(bool visible) {
    if (visible) {
        shim::Application::shared().enterForeground();
    } else {
        shim::Application::shared().enterBackground();
    }
}

void WindowHost::followAspect(const velamo::Vec2& current, int width, int height) {
    const bool landscape = width > height;
    // A square on either side has no aspect to follow. With a current size of 1136 × 640, a window
    // of 600 × 900 goes on to ask for a portrait side, while 900 × 600 returns here.
    if (width == height || current.x == current.y || landscape == (current.x > current.y)) {
        return;
    }
    // Only the sides that both the application and the root view controller allow.
    shim::Application& platform = shim::Application::shared();
    const uint64_t mask = platform.supportedInterfaceOrientations() & shim::kInterfaceOrientationMaskAll;
    const DeviceOrientation turned = allowedOrientation(landscape, mask);
    // Unknown means the mask allows neither side: the interface keeps its orientation and
    // `onResized` still applies the new size.
    if (turned != DeviceOrientation::Unknown && turned != platform.deviceOrientation()) {
        platform.changeOrientation(turned);
    }
}

void WindowHost::onResized(int width, int height) {
    velamo::Application* application = velamo::Application::getInstance();
    if (application == nullptr) {
        return;
    }
    followAspect(application->getViewSize(), width, height);
    // Read after the turn, so if that has already brought the view to the window's size, the
    // layout is not repeated. The casts drop fractions: 1135.9 counts as 1135.
    const velamo::Vec2& current = application->getViewSize();
    if (static_cast<int>(current.x) == width && static_cast<int>(current.y) == height) {
        return;
    }
    // As a root view follows the screen: the backing store takes the new size before scripts
    // hear of it.
    VLEAGLView* view = application->getView();
    const double scale = view->contentScaleFactor();
    // The frame is in points, the window size in pixels: 1600 × 1200 at scale 2 gives a frame of
    // 800 × 600, while `updateViewSize` takes the 1600 × 1200.
    view->setFrame(shim::Rect{{0, 0}, {width / scale, height / scale}});
    application->updateViewSize(width, height);
}

void WindowHost::onQuit() {
    if (velamo::Application* application = velamo::Application::getInstance()) {
        application->end();
    }
}
