#pragma once

#include "shim/coregraphics/Geometry.h"

#include <memory>
#include <string>

typedef struct _PangoLayout PangoLayout;

namespace shim {

// A text laid out as the view tree shows labels, titles and fields: the system's sans-serif face
// at a size in points and a weight, with fractional metrics, so that its size is the same
// whichever surface and scale it is drawn at, and a label sized from it holds what is drawn.
// Main thread only.
class TextBlock {
public:
    struct Style {
        double size = 17;
        // 400 regular, 500 medium, 700 bold, as fonts number their weights.
        int weight = 400;
        bool centred = false;
        // Lines break at `width` (else one paragraph on one line).
        bool wrap = false;
    };

    // `width`: the box the text is laid out in (alignment and wrapping), in points.
    TextBlock(const std::string& utf8, const Style& style, double width);
    ~TextBlock();

    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // The widest line's width and the lines' height, in points.
    Size size() const;
    int lineCount() const;

    PangoLayout* layout() const { return _layout.get(); }

private:
    struct LayoutUnref {
        void operator()(PangoLayout* layout) const;
    };

    std::unique_ptr<PangoLayout, LayoutUnref> _layout;
};

} // namespace shim
