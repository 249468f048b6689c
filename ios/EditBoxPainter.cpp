/*
 * Paints a text input and its confirm button with cairo, back to front: white field, outline for a
 * single-line input, text, caret, button. The button's rectangle is worked out first because it
 * also limits how far single-line text may run. Everything is read from the input on each call and
 * nothing is kept between calls.
 */
#include "ios/EditBoxPainter.h"

#include "ios/TextPainter.h"
#include "ios/ViewPainter.h"
#include "shim/uikit/TextInput.h"
#include "velamo/base/vlUTF8.h"

#include <cairo.h>

#include <algorithm>

namespace {

constexpr shim::Color kDarkGreen{31 / 255.0, 160 / 255.0, 20 / 255.0, 0.8};
constexpr shim::Color kTint{0, 122 / 255.0, 1, 1};
constexpr double kFontSize = 17;
constexpr double kInset = 7;

std::string utf8(const std::u16string& text) {
    std::string out;
    velamo::StringUtils::UTF16ToUTF8(text, out);
    return out;
}

// What a secure field shows: one dot per character (surrogate pairs count once).
std::u16string masked(const std::u16string& text) {
    std::u16string dots;
    for (char16_t unit : text) {
        // Only the low half of a pair is skipped, so a letter followed by one pair, three units in
        // all, gives two dots.
        if (unit < 0xDC00 || unit > 0xDFFF) {
            dots += u'\u2022';
        }
    }
    return dots;
}

bool isSingleLine(const shim::TextInput& input) { return input.kind() == shim::TextInput::Kind::SingleLine; }

} // namespace

shim::Rect EditBoxPainter::confirmButtonFrame(const shim::TextInput& input) {
    const shim::Rect& field = input.frame();
    shim::Rect button = input.confirmButton().frame();
    // A single-line field uses only the button's size: 60 by 30 in a 300 by 40 field lands at
    // (240, 5). Otherwise the button's own origin stands, taken as relative to the field.
    if (isSingleLine(input)) {
        // The right view sits at the field's right end, centred vertically.
        button.origin = {field.size.width - button.size.width, (field.size.height - button.size.height) / 2};
    }
    // From field coordinates to those of the field's own frame, which paint draws in.
    button.origin.x += field.origin.x;
    button.origin.y += field.origin.y;
    return button;
}

void EditBoxPainter::paint(cairo_t* cr, const shim::TextInput& input) {
    const shim::Rect& frame = input.frame();
    ViewPainter::fill(cr, frame, 0, {1, 1, 1, 1});
    if (isSingleLine(input)) {
        // A stroke straddles its path, so the half-unit inset keeps the one-unit line wholly
        // inside the frame.
        cairo_rectangle(cr, frame.origin.x + 0.5, frame.origin.y + 0.5, frame.size.width - 1, frame.size.height - 1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    const shim::Rect button = confirmButtonFrame(input);
    const double textRight = isSingleLine(input) ? button.origin.x : frame.origin.x + frame.size.width;
    // A single-line field is inset only at the sides; a 300-wide one with a 60-wide button leaves
    // 240 - 14 = 226 for text. The clamps keep a tiny field from yielding a negative size.
    const shim::Rect box{{frame.origin.x + kInset, frame.origin.y + (isSingleLine(input) ? 0 : kInset)},
                         {std::max(0.0, textRight - frame.origin.x - 2 * kInset),
                          std::max(0.0, frame.size.height - (isSingleLine(input) ? 0 : 2 * kInset))}};
    const std::u16string& text = input.text();
    // Marked text is taken to be the tail of the text, and its length must not exceed the whole,
    // or this unsigned subtraction wraps.
    const size_t committed = text.size() - input.markedLength();
    const std::u16string shown =
        (input.isSecureTextEntry() ? masked(text.substr(0, committed)) : text.substr(0, committed)) + text.substr(committed);
    TextStyle style;
    style.size = kFontSize;
    style.wrap = !isSingleLine(input);
    style.top = style.wrap;
    // The marked length is passed in UTF-8 bytes, not UTF-16 units. It matches the end of the
    // shown string because masking leaves the marked tail untouched.
    const shim::Rect caret = TextPainter::draw(cr, utf8(shown), box, style, utf8(text.substr(committed)).size());
    if (input.isFirstResponder()) {
        ViewPainter::fill(cr, caret, 0, kTint);
    }
    // Painted after the text, so the button covers multi-line text that runs beneath it.
    ViewPainter::fill(cr, button, 0, kDarkGreen);
    TextStyle title;
    title.size = 15;
    title.color = {1, 1, 1, 1};
    title.centred = true;
    TextPainter::draw(cr, input.confirmButton().title(), button, title);
}
