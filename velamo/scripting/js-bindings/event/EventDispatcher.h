#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

// One touch point, in pixels of the GL view's backing store, origin at the top left.
struct TouchInfo {
    float x = 0;
    float y = 0;
    int32_t index = 0; // touch id, 0 to 9
};

struct TouchEvent {
    enum class Type : uint8_t { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3, UNKNOWN = 4 };

    std::vector<TouchInfo> touches;
    Type type = Type::UNKNOWN;
};

// A named native event; the argument room is kept for listeners that may want it later.
class CustomEvent {
public:
    CustomEvent() = default;
    virtual ~CustomEvent() = default;

    std::string name;
    union Arg {
        int64_t longVal;
        double doubleVal;
        void* ptrVal;
        const char* strVal;
    } args[10] = {};
};

// Native events to the scripts' jsb functions, and named native events to native listeners.
// All static; main thread only.
class EventDispatcher {
public:
    using Listener = std::function<void(const CustomEvent&)>;

    // Marks the dispatcher usable and queues destroy() before the next script-engine cleanup.
    static void init();
    // Releases every script object the dispatcher holds and forgets the cached gameTick.
    static void destroy();
    static bool inited() { return _inited; }

    static void dispatchTouchEvent(const TouchEvent& touchEvent);
    static void dispatchTickEvent(float dt);
    // Where the tick's "milliseconds since the script engine started" come from. The host sets
    // its run loop's clock (virtual time in deterministic runs); empty restores the steady clock.
    using TickClock = std::function<double()>;
    static void setTickClock(TickClock clock);
    static void dispatchResizeEvent(int width, int height);
    static void dispatchOrientationChangeEvent(int rotation);
    static void dispatchOnPauseEvent();
    static void dispatchOnResumeEvent();

    // Returns the listener's id, never 0.
    static uint32_t addCustomEventListener(const std::string& eventName, const Listener& listener);
    static void removeCustomEventListener(const std::string& eventName, uint32_t listenerID);
    static void dispatchCustomEvent(const CustomEvent& event);

    struct Node {
        Listener listener;
        uint32_t listenerID = 0;
        Node* next = nullptr;
    };

private:
    static bool _inited;
    static std::unordered_map<std::string, Node*> _listeners;
};

// Calls the jsb function `funcName` with no arguments.
void dispatchEnterBackgroundOrForegroundEvent(const char* funcName);

} // namespace velamo
