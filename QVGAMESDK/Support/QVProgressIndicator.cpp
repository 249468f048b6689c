/*
 * Shows one 80 by 80 box centred by the key window's own size, found again through a weak pointer
 * that leaves ownership to the window. Showing does nothing while a box is attached or when there
 * is no key window.
 */
#include "QVGAMESDK/Support/QVProgressIndicator.h"

#include "shim/uikit/Window.h"

#include <memory>

namespace {

constexpr double kSide = 80;

std::weak_ptr<shim::View>& shown() {
    static std::weak_ptr<shim::View> view;
    return view;
}

} // namespace

void QVProgressIndicator::show() {
    const std::shared_ptr<shim::Window>& window = shim::Window::keyWindow();
    if (isShown() || window == nullptr) {
        return;
    }
    // A box in the middle of the screen that takes no touches: the dialogs below stay usable.
    const shim::Size& screen = window->frame().size;
    auto view = shim::View::make(shim::View::Kind::Label,
                                 {{(screen.width - kSide) / 2, (screen.height - kSide) / 2}, {kSide, kSide}});
    view->setIdentifier(kIdentifier);
    window->addSubview(view);
    shown() = view;
}

void QVProgressIndicator::dismiss() {
    if (auto view = shown().lock()) {
        view->removeFromSuperview();
    }
    shown().reset();
}

// Both tests are needed: something else may keep the view alive after it has left its window.
bool QVProgressIndicator::isShown() {
    auto view = shown().lock();
    return view != nullptr && view->superview() != nullptr;
}
