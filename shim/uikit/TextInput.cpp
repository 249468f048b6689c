/*
 * Edits a UTF-16 string whose last _markedLength units are the composition, so user edits work at
 * the end of the text and there is no caret. They update the text and the marked length first and
 * then go through changed(), which raises the version before the hook runs, so the hook reads
 * finished state. setText() and focus changes raise only the version. Backspace finds its cut with
 * composedCharacterRange().
 */
#include "shim/uikit/TextInput.h"

#include "shim/uikit/Keyboard.h"

namespace shim {

namespace {

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point starting at `index` and its length in units.
char32_t codePointAt(const std::u16string& text, size_t index, size_t* length) {
    const char16_t unit = text[index];
    if (isHigh(unit) && index + 1 < text.size() && isLow(text[index + 1])) {
        *length = 2;
        // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index + 1] - 0xDC00);
    }
    *length = 1;
    // An unpaired surrogate counts as a code point of one unit, so a walk over malformed text
    // still advances.
    return unit;
}

// Code points that extend the character before them.
bool isExtender(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || c == 0x200D;
}

// The start of the code point that holds `index`.
size_t codePointStart(const std::u16string& text, size_t index) {
    if (index > 0 && isLow(text[index]) && isHigh(text[index - 1])) {
        return index - 1;
    }
    return index;
}

// The end of the user-perceived character that starts at code point `start`.
size_t characterEnd(const std::u16string& text, size_t start) {
    size_t length = 0;
    codePointAt(text, start, &length);
    size_t end = start + length;
    bool joined = false;
    while (end < text.size()) {
        const char32_t next = codePointAt(text, end, &length);
        if (joined || isExtender(next)) {
            // A zero-width joiner also takes in the code point after it, extender or not; the flag
            // then drops unless that one is a joiner too.
            joined = next == 0x200D;
            end += length;
            continue;
        }
        break;
    }
    return end;
}

} // namespace

std::pair<size_t, size_t> TextInput::composedCharacterRange(const std::u16string& text, size_t index) {
    // Walk characters from the start: extenders belong to the character before them.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = characterEnd(text, codePointStart(text, start));
        if (index < end) {
            return {start, end};
        }
        start = end;
    }
    return {index, index};
}

void TextInput::setText(const std::u16string& text) {
    _text = text;
    _markedLength = 0;
    ++_version;
}

void TextInput::resignFirstResponder() {
    if (!_firstResponder) {
        return;
    }
    // Cleared before the keyboard is hidden, so a nested call returns at the guard above.
    _firstResponder = false;
    ++_version;
    if (Keyboard::shared().isVisible()) {
        Keyboard::shared().hide();
    }
}

void TextInput::type(const std::u16string& text) {
    _markedLength = 0;
    _text += text;
    changed();
}

void TextInput::setMarkedText(const std::u16string& text) {
    // Cuts the old composition off the tail: "ab" with "ka" marked shrinks from 4 units to 2
    // before the new text is appended.
    _text.resize(_text.size() - _markedLength);
    _text += text;
    _markedLength = text.size();
    changed();
}

void TextInput::unmarkText() {
    _markedLength = 0;
    changed();
}

void TextInput::insertText(const std::u16string& text) {
    _text.resize(_text.size() - _markedLength);
    _markedLength = 0;
    _text += text;
    changed();
}

void TextInput::deleteBackward() {
    if (_markedLength > 0 || _text.empty()) {
        return;
    }
    // The last unit may be a low surrogate or a combining mark, so the cut goes to the start of
    // its character: "e" plus U+0301 shrinks from 2 units to 0.
    _text.resize(composedCharacterRange(_text, _text.size() - 1).first);
    changed();
}

void TextInput::pressReturn() {
    if (_kind == Kind::MultiLine) {
        type(u"\n");
        return;
    }
    if (_onReturn) {
        _onReturn();
    }
}

void TextInput::changed() {
    ++_version;
    if (_onChange) {
        _onChange();
    }
}

} // namespace shim
