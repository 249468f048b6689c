#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/coregraphics/Geometry.h"

#include <string>

typedef struct _cairo cairo_t;

// One run of text drawn with Pango into a Cairo context whose unit is one point: the system
// font at a size in points, in one colour, inside a box. Main thread only.
struct TextStyle {
    double size = 17;
    // 400 regular, 500 medium, 700 bold, as fonts number their weights.
    int weight = 400;
    shim::Color color{0, 0, 0, 1};
    bool centred = false;
    // Lines wrap at the box's width (else one line, cut at the box's edge).
    bool wrap = false;
    // The text starts at the box's top (else it is centred vertically).
    bool top = false;
};

class TextPainter {
public:
    // Draws `text` in `box`; `underlinedTail` bytes at its end are underlined (an input method's
    // composition). Answers the caret's place after the text's end, in points.
    static shim::Rect draw(cairo_t* cr, const std::string& text, const shim::Rect& box, const TextStyle& style,
                            size_t underlinedTail = 0);
};
