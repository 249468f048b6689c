/*
 * Keeps the key window in a function-local static and builds it on demand. The constructor only
 * creates the root view; keyWindow() attaches it.
 */
#include "shim/uikit/Window.h"

#include "shim/uikit/Screen.h"

namespace shim {

namespace {

std::shared_ptr<Window>& keyWindowSlot() {
    static std::shared_ptr<Window> window;
    return window;
}

} // namespace

Window::Window(const Rect& frame) : View(Kind::Plain, frame), _rootView(View::make(Kind::Plain, {{0, 0}, frame.size})) {}

const std::shared_ptr<Window>& Window::keyWindow() {
    auto& window = keyWindowSlot();
    if (window == nullptr) {
        window = std::make_shared<Window>(Screen::mainBounds());
        window->addSubview(window->rootView());
    }
    return window;
}

// References returned by keyWindow() alias this slot, so they read null until the next call.
void Window::resetKeyWindow() { keyWindowSlot().reset(); }

} // namespace shim
