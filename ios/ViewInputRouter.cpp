/*
 * Each touch is matched against the view tree when it begins, and the target found then stays in a
 * map under the touch's identity until it ends or is cancelled. Moves and the lift act on that
 * stored target, not on what lies under the finger by then; touches without an entry go back to
 * the caller. A lift can change the edited field, which keyboard input looks up first before
 * falling back to the open input box. Targets and the edited field are held weakly, so a view that
 * goes away in the middle of a touch is skipped.
 */
#include "ios/ViewInputRouter.h"

#include "ios/EditBoxPainter.h"
#include "shim/uikit/TextInput.h"
#include "shim/uikit/Window.h"
#include "velamo/base/vlUTF8.h"
#include "velamo/platform/ios/Application.h"
#include "velamo/platform/ios/EditBox.h"

#include <cmath>

namespace {

// How far (in points) a finger moves before a touch is a drag rather than a tap, as the
// platform's pan recogniser waits.
constexpr double kPanSlop = 10;

// Walks from the view up through its superviews, so the innermost one with a drag action wins. A
// null view gives null, which lets hitTest pass a miss straight in.
shim::View* panViewAbove(shim::View* view) {
    for (; view != nullptr; view = view->superview()) {
        if (view->hasPanAction()) {
            return view;
        }
    }
    return nullptr;
}

// True when `view` is `ancestor` or hangs below it.
bool isWithin(const shim::View* view, const shim::View* ancestor) {
    for (; view != nullptr; view = view->superview()) {
        if (view == ancestor) {
            return true;
        }
    }
    return false;
}

// The input box takes UTF-16, while the fields of the view tree take the UTF-8 text as it came.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    velamo::StringUtils::UTF8ToUTF16(text, out);
    return out;
}

} // namespace

// Touches come as fractions of the window: x = 0.5 in a window 400 points wide gives 200.
shim::Point ViewInputRouter::windowPoint(const shim::Window& window, const Touch& touch) {
    const shim::Size& size = window.frame().size;
    return {touch.x * size.width, touch.y * size.height};
}

// The same fractions are spread over the game view's own size, which is the space the input box's
// frame is given in. Without an application the size is zero and the point is the origin.
shim::Point ViewInputRouter::glViewPoint(const Touch& touch) {
    velamo::Application* application = velamo::Application::getInstance();
    const shim::Size size = application != nullptr ? application->getView()->frame().size : shim::Size{};
    return {touch.x * size.width, touch.y * size.height};
}

// Null unless the box is open, has an input and that input is in a superview, so callers need just
// one null check.
shim::TextInput* ViewInputRouter::openInputBox() {
    shim::TextInput* input = velamo::EditBox::currentInput();
    return velamo::EditBox::isOpen() && input != nullptr && input->isInSuperview() ? input : nullptr;
}

// Fills the target in order of what lies in front: views outside the root view, then the input
// box, then views inside the root view. A false answer means the touch is the game's, and the
// caller drops the target.
bool ViewInputRouter::hitTest(const Touch& touch, Target* target) const {
    const std::shared_ptr<shim::Window>& window = shim::Window::keyWindow();
    // The start is kept in window points, since touchMoved measures the finger's travel from it in
    // the same space.
    target->start = windowPoint(*window, touch);
    shim::View* hit = window->hitTest(target->start);
    if (shim::View* dragged = panViewAbove(hit)) {
        target->panView = dragged->shared_from_this();
    }
    const shim::View* root = window->rootView().get();
    // Dialogs lie above the game's view and everything in it.
    if (hit != nullptr && hit != window.get() && !isWithin(hit, root)) {
        target->view = hit->shared_from_this();
        return true;
    }
    // The input box is the game view's front-most subview.
    if (const shim::TextInput* input = openInputBox()) {
        const shim::Point point = glViewPoint(touch);
        if (shim::rectContainsPoint(input->frame(), point)) {
            target->inputBox = true;
            // The confirm button is looked for only inside the box's frame; a hit elsewhere in the
            // box still takes the touch.
            target->confirmButton = shim::rectContainsPoint(EditBoxPainter::confirmButtonFrame(*input), point);
            return true;
        }
    }
    // The window and the root view themselves do not count as hits, otherwise the game would get
    // no touches at all.
    if (hit != nullptr && hit != window.get() && hit != root) {
        target->view = hit->shared_from_this();
        return true;
    }
    return false;
}

// Answers the touches that found no target, in their incoming order. A touch that was not taken
// when it began has no entry, so its later phases pass through as well.
std::vector<ViewInputRouter::Touch> ViewInputRouter::routeTouches(Phase phase, const std::vector<Touch>& touches) {
    std::vector<Touch> rest;
    for (const Touch& touch : touches) {
        auto tracked = _touches.find(touch.identity);
        if (phase == Phase::Began) {
            Target target;
            if (tracked == _touches.end() && hitTest(touch, &target)) {
                _touches[touch.identity] = target;
                continue;
            }
        } else if (tracked != _touches.end()) {
            if (phase == Phase::Moved) {
                touchMoved(tracked->second, touch);
                continue;
            }
            // The target is copied because erasing the entry would destroy it, and the entry is
            // gone before any view is called.
            const Target target = tracked->second;
            _touches.erase(tracked);
            // A touch that became a drag ends as a drag and never taps. One that did not is a tap
            // when it ended, and does nothing when it was cancelled.
            if (target.panning) {
                pan(target, phase == Phase::Ended ? shim::View::PanState::Ended : shim::View::PanState::Cancelled, touch);
            } else if (phase == Phase::Ended) {
                touchEnded(target, touch);
            }
            continue;
        }
        rest.push_back(touch);
    }
    return rest;
}

// Turns moves into a drag once the finger has gone beyond the slop. Moving by (6, 8) is exactly 10
// points and still a tap; (6, 9) is about 10.8 and starts the drag. The flag is not cleared again,
// so coming back near the start does not end it.
void ViewInputRouter::touchMoved(Target& target, const Touch& touch) {
    if (target.panView.expired()) {
        return;
    }
    if (!target.panning) {
        const shim::Point at = windowPoint(*shim::Window::keyWindow(), touch);
        if (std::hypot(at.x - target.start.x, at.y - target.start.y) <= kPanSlop) {
            return;
        }
        target.panning = true;
        // The move that crosses the slop is reported as Began at its current place, and Changed
        // follows from the next move on.
        pan(target, shim::View::PanState::Began, touch);
        return;
    }
    pan(target, shim::View::PanState::Changed, touch);
}

void ViewInputRouter::pan(const Target& target, shim::View::PanState state, const Touch& touch) {
    // The lock keeps the view alive while its drag action runs, even if that action removes it
    // from the tree.
    std::shared_ptr<shim::View> view = target.panView.lock();
    if (view == nullptr) {
        return;
    }
    shim::Point at = windowPoint(*shim::Window::keyWindow(), touch);
    // Views right on the window share its space; deeper ones are offset by their superview.
    const shim::View* parent = view->superview();
    // A touch at (120, 300) under a superview whose origin is (20, 100) is reported as (100, 200).
    if (parent != nullptr && parent->superview() != nullptr) {
        const shim::Point origin = parent->frameInRoot().origin;
        at = {at.x - origin.x, at.y - origin.y};
    }
    view->pan(state, at);
}

// Acts on a lift that was not a drag. The view must still exist, be in the window and lie under
// the finger, so sliding off a button before lifting does nothing.
void ViewInputRouter::touchEnded(const Target& target, const Touch& touch) {
    if (target.inputBox) {
        shim::TextInput* input = openInputBox();
        focus(nullptr);
        // The button is tapped only when the touch both began and ended on it; its frame is worked
        // out anew, as the box may have changed in between.
        if (input != nullptr && target.confirmButton &&
            shim::rectContainsPoint(EditBoxPainter::confirmButtonFrame(*input), glViewPoint(touch))) {
            input->confirmButton().tap();
        }
        return;
    }
    std::shared_ptr<shim::View> view = target.view.lock();
    const std::shared_ptr<shim::Window>& window = shim::Window::keyWindow();
    if (!view || !view->isInWindow() || !shim::rectContainsPoint(view->frameInRoot(), windowPoint(*window, touch))) {
        return;
    }
    if (view->kind() == shim::View::Kind::TextField) {
        focus(view.get());
    } else if (!view->touchUpInside()) {
        // A touch on the dialog itself ends editing there, lowering the keyboard.
        focus(nullptr);
    }
}

// Moves editing to the given field, or ends it for null. The previous field stops first, unless it
// is the same one, and the new field is remembered only if it agrees to edit.
void ViewInputRouter::focus(shim::View* field) {
    std::shared_ptr<shim::View> previous = _focused.lock();
    if (previous && previous.get() != field) {
        previous->endEditing();
    }
    _focused.reset();
    if (field != nullptr && field->beginEditing()) {
        _focused = field->shared_from_this();
    }
}

// Called at each keyboard event before the input box is considered. Focus is dropped only on the
// change from closed to open, so a dialog's field focused later can edit while the box stays open.
shim::View* ViewInputRouter::focusedField() {
    const bool inputBoxOpen = openInputBox() != nullptr;
    if (inputBoxOpen && !_inputBoxWasOpen) {
        focus(nullptr);
    }
    _inputBoxWasOpen = inputBoxOpen;
    std::shared_ptr<shim::View> field = _focused.lock();
    // A remembered field may have stopped editing or left the window by itself, so both are asked
    // again here.
    return field && field->isEditing() && field->isInWindow() ? field.get() : nullptr;
}

bool ViewInputRouter::insertText(const std::string& text) {
    if (shim::View* field = focusedField()) {
        return field->insertText(text);
    }
    shim::TextInput* input = openInputBox();
    if (input != nullptr) {
        input->insertText(utf16(text));
    }
    return input != nullptr;
}

// An empty composition counts as taken only if the box has marked text to clear; otherwise the
// answer is false.
bool ViewInputRouter::setComposition(const std::string& text) {
    if (shim::View* field = focusedField()) {
        return field->setMarkedText(text);
    }
    shim::TextInput* input = openInputBox();
    if (input == nullptr || (text.empty() && !input->hasMarkedText())) {
        return false;
    }
    input->setMarkedText(utf16(text));
    return true;
}

bool ViewInputRouter::pressKey(shim::WindowEventSource::EditKey key) {
    const bool backspace = key == shim::WindowEventSource::EditKey::Backspace;
    if (shim::View* field = focusedField()) {
        // Return ends editing: the dialogs' fields have no action of their own on it.
        if (!backspace) {
            focus(nullptr);
            return true;
        }
        return field->deleteBackward();
    }
    shim::TextInput* input = openInputBox();
    if (input == nullptr) {
        return false;
    }
    if (backspace) {
        input->deleteBackward();
    } else {
        input->pressReturn();
    }
    return true;
}
