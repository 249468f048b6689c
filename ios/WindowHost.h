#pragma once

#include "ios/ViewInputRouter.h"
#include "shim/foundation/RunLoop.h"
#include "shim/uikit/WindowEventSource.h"
#include "velamo/math/Vec2.h"

#include <chrono>
#include <cstdint>
#include <vector>

// Brings the window's events to the application, as the platform brings its own: touches and
// keys reach the view tree first (dialogs, the input box), the GL view the touches it leaves, focus
// makes the application active or inactive, hiding or minimising the window sends it to the
// background and showing it brings it back, a new window size lays the view out again and tells
// the scripts (a flipped aspect first turns the screen, when the application allows the new side),
// and closing the window ends the application. The events are
// polled from a run-loop timer, so input never waits for frames nor frames for input. Main
// thread only.
class WindowHost {
public:
    static constexpr std::chrono::milliseconds kPollInterval{8};

    // `loop` must outlive this host; the window is the one named by `windowId`.
    WindowHost(shim::RunLoop& loop, uint32_t windowId);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Handles the events waiting now (the timer does this on its own).
    void poll() { _events.poll(); }

private:
    shim::WindowEventSource::Handlers handlers();
    void onTouches(shim::WindowEventSource::Phase phase, const std::vector<shim::WindowEventSource::Touch>& touches);
    void onFocusChanged(bool focused);
    void onVisibilityChanged(bool visible);
    void onResized(int width, int height);
    // Turns the interface when `width` × `height` flips the aspect of the view's `current` size.
    static void followAspect(const velamo::Vec2& current, int width, int height);
    void onQuit();

    shim::RunLoop& _loop;
    ViewInputRouter _views;
    shim::WindowEventSource _events;
    shim::RunLoop::TimerId _timer = 0;
};
