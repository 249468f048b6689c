#pragma once

#include "shim/coregraphics/Geometry.h"

#include <memory>
#include <string>

typedef struct _PangoLayout PangoLayout;

namespace shim {

class Font;

// A text laid out in one font, unwrapped, for measuring and drawing.
class TextLine {
public:
    // `utf8` must be valid UTF-8 without zero bytes; any other text is laid out empty.
    TextLine(const std::string& utf8, const Font& font);
    ~TextLine();

    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // Advance width and line-box height in fractional pixels; an empty text has no extent. As in a
    // browser's canvas, tabs and line breaks count as spaces, and no kerning reaches across a space.
    Size size() const;

    PangoLayout* layout() const { return _layout.get(); }

private:
    struct LayoutUnref {
        void operator()(PangoLayout* layout) const;
    };

    std::unique_ptr<PangoLayout, LayoutUnref> _layout;
    bool _empty = true;
};

} // namespace shim
