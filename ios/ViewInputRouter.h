#pragma once

#include "shim/coregraphics/Geometry.h"
#include "shim/uikit/View.h"
#include "shim/uikit/WindowEventSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shim {
class TextInput;
class Window;
} // namespace shim

// Takes the window's touches and keys to the view tree before the game's view gets them, as the
// platform's hit testing and first responder do. A touch that begins on a view that takes
// touches (dialogs, their controls, views added over the game, the native input box) belongs to
// the tree until it ends: lifted inside a button it taps it, inside a switch it flips it, inside
// a text field it starts editing there; lifted on any other view it ends editing. A touch that
// begins below a view with a drag recogniser (the float buttons) and moves further than the
// platform's slop drags that view instead, from then until it ends. Typed text,
// an input method's composition, backspace and return go to the field being edited, else to the
// open input box. Main thread only.
class ViewInputRouter {
public:
    using Touch = shim::WindowEventSource::Touch;
    using Phase = shim::WindowEventSource::Phase;

    // The touches the tree did not take, for the game's view.
    std::vector<Touch> routeTouches(Phase phase, const std::vector<Touch>& touches);

    // False when no field takes keyboard input now.
    bool insertText(const std::string& text);
    bool setComposition(const std::string& text);
    bool pressKey(shim::WindowEventSource::EditKey key);

private:
    // What a touch began on: a view of the tree, or the input box or its confirm button.
    struct Target {
        std::weak_ptr<shim::View> view;
        bool inputBox = false;
        bool confirmButton = false;
        // The nearest view at or above `view` that takes drags, where the touch began (window
        // points), and whether it has moved far enough to drag.
        std::weak_ptr<shim::View> panView;
        shim::Point start;
        bool panning = false;
    };

    // Points of the key window (and of the game's view) under a touch's window fractions.
    static shim::Point windowPoint(const shim::Window& window, const Touch& touch);
    static shim::Point glViewPoint(const Touch& touch);
    static shim::TextInput* openInputBox();

    bool hitTest(const Touch& touch, Target* target) const;
    void touchMoved(Target& target, const Touch& touch);
    void touchEnded(const Target& target, const Touch& touch);
    // Runs the drag recogniser of the target's view with the touch in its superview's space.
    static void pan(const Target& target, shim::View::PanState state, const Touch& touch);
    void focus(shim::View* field);
    // The field that edits now, null when none (the input box then, when open).
    shim::View* focusedField();

    std::map<uintptr_t, Target> _touches;
    std::weak_ptr<shim::View> _focused;
    // Whether the input box was open at the last keyboard event: opening it takes the focus.
    bool _inputBoxWasOpen = false;
};
