#pragma once

#include <string>

namespace velamo {

// The part of a CSS font text the canvas reads: an optional "bold" right before the size, the
// size in px, and one family name (a run of word characters and hyphens, or a double-quoted
// name of word characters, spaces and hyphens that ends the text, quotes kept).
// Nothing else is interpreted; a text without that shape means Arial 30, not bold.
struct CanvasFont {
    std::string family = "Arial";
    double size = 30.0;
    bool bold = false;

    // Finds the first place in `font` where the shape above begins.
    static CanvasFont parse(const std::string& font);
};

} // namespace velamo
