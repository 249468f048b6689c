#pragma once

#include <cstdint>
#include <functional>
#include <string>

class VLEAGLView;

namespace shim {
class TextInput;
} // namespace shim

namespace velamo {

// The native input box: one text input laid over the bottom of the GL view, kept just above the
// keyboard, reporting what the user types to jsb.onTextInput(event, text) with event "input",
// "confirm" or "complete". A static service; main thread only.
class EditBox {
public:
    struct ShowInfo {
        std::string defaultValue;
        std::string confirmType;
        std::string inputType;
        // Longest text kept, in UTF-16 code units; a negative value never cuts.
        int32_t maxLength = 0;
        // Stored only: the input is always placed by the keyboard.
        int32_t originX = 0;
        int32_t originY = 0;
        int32_t width = 0;
        int32_t height = 0;
        // The confirm button leaves the input open.
        bool confirmHold = false;
        // Multi-line text view instead of the single-line field.
        bool multiple = false;
    };

    // Opens the input of the kind asked for (or re-targets it when open), raising the keyboard.
    static void show(const ShowInfo& info);
    // Closes the input without an event.
    static void hide();
    // Sends "complete" with the current text, then closes.
    static void complete();
    // The input follows the keyboard, not the script's rectangle.
    static void updateRect(int32_t x, int32_t y, int32_t width, int32_t height);

    // The host's GL view: the input is placed within it and a touch on it while the input is open
    // completes the input instead of reaching the scripts. Null detaches.
    static void attachView(VLEAGLView* view);
    // Posts work to the main queue (the host's run loop); the length cut goes there so it lands
    // after the change handler. Without one the cut is applied right after "input" is sent.
    using MainQueue = std::function<void(std::function<void()>)>;
    static void setMainQueue(MainQueue post);

    // The input of the last show; null before any show.
    static shim::TextInput* currentInput();
    static bool isOpen();
};

} // namespace velamo
