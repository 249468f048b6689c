#pragma once

#include "shim/coregraphics/Geometry.h"

#include <functional>
#include <string>

namespace shim {

// A headless push button: a frame, a title and the action run on touch-up-inside. Tests tap it.
// Main thread only.
class Button {
public:
    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    const std::string& title() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }
    void setAction(std::function<void()> action) { _action = std::move(action); }

    // A finger lifted inside the button: runs the action, if any.
    void tap() const;

private:
    Rect _frame;
    std::string _title;
    std::function<void()> _action;
};

} // namespace shim
