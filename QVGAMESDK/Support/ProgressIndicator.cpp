/*
 * Puts one plain 80 by 80 view in the middle of the key window and takes it away again. A
 * function-local weak pointer remembers the view between calls, so the window is what keeps it
 * alive.
 */
#include "QVGAMESDK/Support/ProgressIndicator.h"

#include "shim/uikit/Screen.h"
#include "shim/uikit/View.h"
#include "shim/uikit/Window.h"

namespace {

constexpr double kSide = 80;

std::weak_ptr<shim::View>& shown() {
    static std::weak_ptr<shim::View> view;
    return view;
}

} // namespace

void ProgressIndicator::show() {
    const std::shared_ptr<shim::Window>& window = shim::Window::keyWindow();
    if (window == nullptr || current() != nullptr) {
        return;
    }
    shim::Rect screen = shim::Screen::mainBounds();
    auto view = shim::View::make(shim::View::Kind::Plain, {{(screen.size.width - kSide) / 2, (screen.size.height - kSide) / 2},
                                                          {kSide, kSide}});
    view->setIdentifier("ProgressIndicator");
    window->addSubview(view);
    shown() = view;
}

void ProgressIndicator::dismiss() {
    if (auto view = current()) {
        view->removeFromSuperview();
    }
    shown().reset();
}

// A view that has lost its superview counts as gone, so show() makes a new one even if something
// else still holds the old one.
std::shared_ptr<shim::View> ProgressIndicator::current() {
    std::shared_ptr<shim::View> view = shown().lock();
    return view != nullptr && view->superview() != nullptr ? view : nullptr;
}
