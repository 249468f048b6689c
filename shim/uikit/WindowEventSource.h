#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

union SDL_Event;

namespace shim {

// What a window tells the application: touches (the left mouse button is one finger, touch
// screens give one per finger), typed text (with an input method's composition), the editing
// keys, focus, size and the request to close. Reads the window library's
// event queue when polled and never waits. Main thread only.
class WindowEventSource {
public:
    enum class Phase { Began, Moved, Ended, Cancelled };
    enum class EditKey { Backspace, Return };

    // `identity` stays the same for every phase of one touch. The location is a fraction of the
    // window's width and height, origin at the top left; a held mouse button dragged beyond the
    // window reports fractions outside 0 to 1.
    struct Touch {
        uintptr_t identity = 0;
        double x = 0;
        double y = 0;
    };

    struct Handlers {
        std::function<void(Phase, const std::vector<Touch>&)> touches;
        // Committed text in UTF-8; the composition in progress (empty when it ends).
        std::function<void(const std::string&)> text;
        std::function<void(const std::string&)> composition;
        std::function<void(EditKey)> editKey;
        // Losing focus first cancels the touches still down.
        std::function<void(bool focused)> focusChanged;
        // Hidden or minimised (false), shown or restored (true).
        std::function<void(bool visible)> visibilityChanged;
        // The window's new size in pixels.
        std::function<void(int width, int height)> resized;
        std::function<void()> quit;
    };

    // Events of other windows are ignored; those that name no window are taken as this one's.
    WindowEventSource(uint32_t windowId, Handlers handlers);

    // Handles every event waiting now, in order.
    void poll();
    // Asks the window library for text and composition events (an input method opens).
    static void startTextInput();

private:
    void handle(const SDL_Event& event);
    void handleWindowEvent(const SDL_Event& event);
    void handleMouse(const SDL_Event& event);
    void handleFinger(const SDL_Event& event);
    void handleText(const SDL_Event& event);
    void handleSystemEvent(const SDL_Event& event);
    bool isOurs(uint32_t windowId) const;
    Touch mouseTouch(int x, int y) const;
    void cancelTouches();
    void report(Phase phase, const Touch& touch);

    uint32_t _windowId;
    // The window system's own window under it (0: none known).
    unsigned long _nativeWindow;
    Handlers _handlers;
    // Where the window system put the button event that comes next, in window pixels.
    std::optional<std::pair<int, int>> _rawButtonAt;
    bool _mouseDown = false;
    // Where the held mouse button was last reported.
    Touch _mouse;
    // Touch-screen fingers down, by (device, finger), with the identity each was given.
    std::map<std::pair<int64_t, int64_t>, Touch> _fingers;
    uintptr_t _nextFingerIdentity = 2;
};

} // namespace shim
