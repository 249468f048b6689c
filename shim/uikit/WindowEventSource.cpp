/*
 * Drains the SDL event queue and turns mouse, finger, text, key and window events into calls on
 * optional handlers. Mouse and fingers share one touch form: an identity and a position as a
 * fraction of the window. _mouseDown and _fingers record what is pressed, so a move or release is
 * reported only after its press, and losing focus cancels them all. A raw X11 button event leaves
 * its position in _rawButtonAt for the SDL button event behind it, so events must be handled in
 * queue order.
 */
#include "shim/uikit/WindowEventSource.h"

#include "shim/eagl/SdlLibrary.h"

// Last: it brings Xlib's macros.
#include <SDL2/SDL_syswm.h>

namespace shim {

namespace {

// Fingers count from 2 on, so a finger never takes the mouse's identity.
constexpr uintptr_t kMouseIdentity = 1;

WindowEventSource::Phase fingerPhase(uint32_t type) {
    switch (type) {
    case SDL_FINGERDOWN: return WindowEventSource::Phase::Began;
    case SDL_FINGERUP: return WindowEventSource::Phase::Ended;
    default: return WindowEventSource::Phase::Moved;
    }
}

// The X window under the library's window; 0 when it has none.
unsigned long nativeWindow(uint32_t windowId) {
    SDL_SysWMinfo info;
    // SDL reads the version from the structure to check its layout, so it must be filled in before
    // the query; without it the call fails.
    SDL_VERSION(&info.version);
    SDL_Window* window = SdlLibrary::get().GetWindowFromID(windowId);
    // The subsystem must be X11 before the x11 member of the union may be read. Under another one,
    // such as Wayland, the result is 0.
    if (window == nullptr || SdlLibrary::get().GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

} // namespace

WindowEventSource::WindowEventSource(uint32_t windowId, Handlers handlers)
    : _windowId(windowId), _nativeWindow(nativeWindow(windowId)), _handlers(std::move(handlers)) {
    // SDL leaves these events off by default. They are switched on only when there is an X window
    // whose presses can be matched.
    if (_nativeWindow != 0) {
        SdlLibrary::get().EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
}

void WindowEventSource::poll() {
    SDL_Event event;
    // Empties the queue on each call; events that handlers push meanwhile are taken in the same
    // loop.
    while (SdlLibrary::get().PollEvent(&event) == 1) {
        handle(event);
    }
}

void WindowEventSource::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_SYSWMEVENT:
        handleSystemEvent(event);
        break;
    case SDL_QUIT:
        if (_handlers.quit) {
            _handlers.quit();
        }
        break;
    case SDL_WINDOWEVENT:
        // Events of other windows are dropped here by an exact match, without the allowance for 0
        // that isOurs() makes.
        if (event.window.windowID == _windowId) {
            handleWindowEvent(event);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
        handleMouse(event);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        handleFinger(event);
        break;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_KEYDOWN:
        handleText(event);
        break;
    default: break;
    }
}

void WindowEventSource::handleWindowEvent(const SDL_Event& event) {
    switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (_handlers.focusChanged) {
            _handlers.focusChanged(true);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Touches end before the focus handler runs, so it starts with nothing pressed. A release
        // that arrives later finds no press on record and is ignored.
        cancelTouches();
        if (_handlers.focusChanged) {
            _handlers.focusChanged(false);
        }
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        if (_handlers.visibilityChanged) {
            const uint8_t kind = event.window.event;
            _handlers.visibilityChanged(kind == SDL_WINDOWEVENT_SHOWN || kind == SDL_WINDOWEVENT_RESTORED);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (_handlers.resized) {
            int width = 0;
            int height = 0;
            // Asks for pixels rather than using the event's own size, which is in window units and
            // can differ on a high-density display.
            SdlLibrary::get().GetWindowSizeInPixels(SdlLibrary::get().GetWindowFromID(_windowId), &width, &height);
            _handlers.resized(width, height);
        }
        break;
    default: break;
    }
}

void WindowEventSource::handleMouse(const SDL_Event& event) {
    // Touch screens also move the mouse; their fingers are reported as such.
    const bool fromTouch = event.type == SDL_MOUSEMOTION ? event.motion.which == SDL_TOUCH_MOUSEID
                                                         : event.button.which == SDL_TOUCH_MOUSEID;
    const uint32_t windowId = event.type == SDL_MOUSEMOTION ? event.motion.windowID : event.button.windowID;
    if (fromTouch || !isOurs(windowId)) {
        return;
    }
    if (event.type == SDL_MOUSEMOTION) {
        // Motion without the left button held is hovering and is not reported. The last position
        // is stored because a cancel has to report it.
        if (_mouseDown) {
            _mouse = mouseTouch(event.motion.x, event.motion.y);
            report(Phase::Moved, _mouse);
        }
        return;
    }
    if (event.button.button != SDL_BUTTON_LEFT) {
        return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // The raw position wins when there is one; otherwise the event's own is used. Clearing it
    // after each left-button event keeps an old press from placing a later one.
    const std::pair<int, int> at = _rawButtonAt.value_or(std::make_pair(event.button.x, event.button.y));
    _rawButtonAt.reset();
    // Reports changes of state only: a second press in a row, or a release after a cancel, does
    // nothing.
    if (down != _mouseDown) {
        _mouseDown = down;
        _mouse = mouseTouch(at.first, at.second);
        report(down ? Phase::Began : Phase::Ended, _mouse);
    }
}

void WindowEventSource::handleSystemEvent(const SDL_Event& event) {
    // The library places a button event where it last saw the pointer move, and it misses the
    // pointer coming back from a child window (a web page's): the press itself says where it is.
    // Its raw form comes just before the library's own event.
    if (event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& raw = event.syswm.msg->msg.x11.event;
    // Coordinates are relative to the window that got the event, so a press in a child window must
    // not be taken for one in ours. Button1 is the left button, the only one handleMouse()
    // reports.
    if ((raw.type == ButtonPress || raw.type == ButtonRelease) && raw.xbutton.button == Button1 &&
        raw.xbutton.window == _nativeWindow) {
        _rawButtonAt = std::make_pair(raw.xbutton.x, raw.xbutton.y);
    }
}

void WindowEventSource::startTextInput() { SdlLibrary::get().StartTextInput(); }

bool WindowEventSource::isOurs(uint32_t windowId) const {
    // Keys carry the window with keyboard focus and the mouse the window it is over, 0 when the
    // window library lost track of it (no window manager; the pointer came back from a web page's
    // child window): the program's only window then.
    return windowId == _windowId || windowId == 0;
}

void WindowEventSource::handleText(const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT) {
        if (isOurs(event.text.windowID) && _handlers.text) {
            _handlers.text(event.text.text);
        }
        return;
    }
    if (event.type == SDL_TEXTEDITING) {
        if (isOurs(event.edit.windowID) && _handlers.composition) {
            // Empty text is passed on too, so the receiver can tell that a composition has ended.
            _handlers.composition(event.edit.text);
        }
        return;
    }
    if (!isOurs(event.key.windowID) || !_handlers.editKey) {
        return;
    }
    // Repeats are not filtered out, so holding backspace keeps deleting. Keys that produce text
    // arrive as text events and are ignored here.
    const SDL_Keycode key = event.key.keysym.sym;
    if (key == SDLK_BACKSPACE) {
        _handlers.editKey(EditKey::Backspace);
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        _handlers.editKey(EditKey::Return);
    }
}

void WindowEventSource::handleFinger(const SDL_Event& event) {
    const SDL_TouchFingerEvent& finger = event.tfinger;
    if (!isOurs(finger.windowID)) {
        return;
    }
    // Both ids form the key, so equal finger ids on two touch devices stay apart.
    const auto key = std::make_pair(static_cast<int64_t>(finger.touchId), static_cast<int64_t>(finger.fingerId));
    auto found = _fingers.find(key);
    if (event.type == SDL_FINGERDOWN) {
        if (found != _fingers.end()) {
            return;
        }
        // Each press takes a new identity, even when SDL reuses the finger id, so two successive
        // touches cannot be mistaken for one.
        found = _fingers.emplace(key, Touch{_nextFingerIdentity++, 0, 0}).first;
    } else if (found == _fingers.end()) {
        return;
    }
    found->second.x = finger.x;
    found->second.y = finger.y;
    // Copied because the erase below invalidates the iterator. Erasing before the report also
    // means the handler runs with the finger already gone.
    const Touch touch = found->second;
    if (event.type == SDL_FINGERUP) {
        _fingers.erase(found);
    }
    report(fingerPhase(event.type), touch);
}

WindowEventSource::Touch WindowEventSource::mouseTouch(int x, int y) const {
    int width = 0;
    int height = 0;
    SdlLibrary::get().GetWindowSize(SdlLibrary::get().GetWindowFromID(_windowId), &width, &height);
    Touch touch;
    touch.identity = kMouseIdentity;
    // Mouse events and GetWindowSize() use the same window units, so the division gives a fraction
    // like SDL's finger positions: x = 160 in a 640-wide window is 0.25. A size of 0, as when the
    // query fails, gives 0 instead of a division by zero.
    touch.x = width > 0 ? static_cast<double>(x) / width : 0.0;
    touch.y = height > 0 ? static_cast<double>(y) / height : 0.0;
    return touch;
}

// Collects what is down, clears the records and only then calls the handler, once with the whole
// list. The state is cleared even without a handler, so no press outlives the loss of focus.
void WindowEventSource::cancelTouches() {
    std::vector<Touch> down;
    if (_mouseDown) {
        down.push_back(_mouse);
        _mouseDown = false;
    }
    for (const auto& finger : _fingers) {
        down.push_back(finger.second);
    }
    _fingers.clear();
    if (!down.empty() && _handlers.touches) {
        _handlers.touches(Phase::Cancelled, down);
    }
}

void WindowEventSource::report(Phase phase, const Touch& touch) {
    if (_handlers.touches) {
        _handlers.touches(phase, {touch});
    }
}

} // namespace shim
