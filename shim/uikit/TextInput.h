#pragma once

#include "shim/coregraphics/Geometry.h"
#include "shim/uikit/Button.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace shim {

// A headless text input: the single-line field or the multi-line view. The text is held in UTF-16
// code units, as the platform counts them, and includes any composition in progress (marked
// text). Tests type into it, compose, press return and tap its confirm button; the owner hears
// of every user change through its hooks. Programmatic setText raises no change. Main thread only.
class TextInput {
public:
    enum class Kind { SingleLine, MultiLine };
    // The platform's values, so logs and tests can name them.
    enum class ReturnKey { Default = 0, Go = 1, Next = 4, Search = 6, Send = 7, Done = 9 };
    enum class KeyboardType { Default = 0, URL = 3, EmailAddress = 7, DecimalPad = 8 };

    explicit TextInput(Kind kind) : _kind(kind), _confirmButton(std::make_unique<Button>()) {}

    Kind kind() const { return _kind; }
    const std::u16string& text() const { return _text; }
    void setText(const std::u16string& text);
    bool hasMarkedText() const { return _markedLength > 0; }
    // The composition's length in units at the end of the text.
    size_t markedLength() const { return _markedLength; }
    // Counts every change of text, frame, placement and focus, so a renderer knows when to draw.
    uint64_t version() const { return _version; }

    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; ++_version; }
    bool isInSuperview() const { return _inSuperview; }
    void addToSuperview() { _inSuperview = true; ++_version; }
    void removeFromSuperview() { _inSuperview = false; ++_version; }
    bool isFirstResponder() const { return _firstResponder; }
    void becomeFirstResponder() { _firstResponder = true; ++_version; }
    // Lowers the keyboard when it is up, as the platform does.
    void resignFirstResponder();

    ReturnKey returnKey() const { return _returnKey; }
    void setReturnKey(ReturnKey key) { _returnKey = key; }
    KeyboardType keyboardType() const { return _keyboardType; }
    void setKeyboardType(KeyboardType type) { _keyboardType = type; }
    bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure) { _secure = secure; ++_version; }

    // The confirm button that sits beside or inside the input.
    Button& confirmButton() { return *_confirmButton; }
    const Button& confirmButton() const { return *_confirmButton; }

    void setChangeHandler(std::function<void()> handler) { _onChange = std::move(handler); }
    // Single-line only: what the return key does.
    void setReturnHandler(std::function<void()> handler) { _onReturn = std::move(handler); }

    // User actions. type() commits any composition, then appends; setMarkedText() replaces the
    // composition (or starts one at the end); unmarkText() commits it. Each raises one change.
    void type(const std::u16string& text);
    void setMarkedText(const std::u16string& text);
    void unmarkText();
    // An input method's commit: the text takes the composition's place. One change.
    void insertText(const std::u16string& text);
    // The backspace key: the last user-perceived character goes (nothing while composing, when
    // the input method owns the key). One change when something was removed.
    void deleteBackward();
    // The single-line input runs its return handler; the multi-line one types a newline.
    void pressReturn();

    // The index range [start, end) of the user-perceived character that holds `index`: a code
    // point with its surrogate partner, its combining marks, variation selectors, skin-tone
    // modifiers and zero-width-joined followers. `index` must be below the text's length.
    static std::pair<size_t, size_t> composedCharacterRange(const std::u16string& text, size_t index);

private:
    void changed();

    Kind _kind;
    std::u16string _text;
    size_t _markedLength = 0;
    uint64_t _version = 0;
    Rect _frame;
    bool _inSuperview = false;
    bool _firstResponder = false;
    ReturnKey _returnKey = ReturnKey::Default;
    KeyboardType _keyboardType = KeyboardType::Default;
    bool _secure = false;
    std::unique_ptr<Button> _confirmButton;
    std::function<void()> _onChange;
    std::function<void()> _onReturn;
};

} // namespace shim
