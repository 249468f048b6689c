#pragma once

#include "shim/coregraphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace shim {
class TextInput;
} // namespace shim

// The native input box as the platform shows it: a white input with black text (a line border
// for the single-line field), the caret at the end, an input method's composition underlined,
// and the dark green confirm button with its white title: the field's right view, or the top
// right corner of the multi-line view. The context's unit is one point of the GL view. Main
// thread only.
class EditBoxPainter {
public:
    static void paint(cairo_t* cr, const shim::TextInput& input);
    // Where the confirm button is, in points of the GL view.
    static shim::Rect confirmButtonFrame(const shim::TextInput& input);
};
