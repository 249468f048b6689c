#include "ios/WindowHost.h"

#include "shim/uikit/Application.h"
#include "velamo/platform/ios/VLApplication.h"

namespace {

using Phase = shim::WindowEventSource::Phase;

} // namespace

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
    handlers.resized = [this](int width, int height) { onResized(width, height); };
    handlers.quit = [this] { onQuit(); };
    return handlers;
}

WindowHost::~WindowHost() { _loop.cancelTimer(_timer); }

void WindowHost::onTouches(Phase phase, const std::vector<shim::WindowEventSource::Touch>& all) {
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

void WindowHost::onResized(int width, int height) {
    velamo::Application* application = velamo::Application::getInstance();
    if (application == nullptr) {
        return;
    }
    const velamo::Vec2& current = application->getViewSize();
    if (static_cast<int>(current.x) == width && static_cast<int>(current.y) == height) {
        return;
    }
    // As a root view follows the screen: the backing store takes the new size before scripts
    // hear of it.
    VLEAGLView* view = application->getView();
    const double scale = view->contentScaleFactor();
    view->setFrame(shim::Rect{{0, 0}, {width / scale, height / scale}});
    application->updateViewSize(width, height);
}

void WindowHost::onQuit() {
    if (velamo::Application* application = velamo::Application::getInstance()) {
        application->end();
    }
}
