#include "shim/coregraphics/TextLine.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextEngine.h"

#include <pango/pangocairo.h>

#include <climits>

namespace shim {

void TextLine::LayoutUnref::operator()(PangoLayout* layout) const {
    g_object_unref(layout);
}

TextLine::TextLine(const std::string& utf8, const Font& font)
    : _layout(pango_layout_new(TextEngine::instance().context())) {
    pango_layout_set_font_description(_layout.get(), font.description());
    // Pango rejects such text with a warning and draws replacement boxes instead.
    if (!utf8.empty() && utf8.size() <= INT_MAX &&
        g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        pango_layout_set_text(_layout.get(), utf8.data(), static_cast<int>(utf8.size()));
        _empty = false;
    }
}

TextLine::~TextLine() = default;

Size TextLine::size() const {
    if (_empty) {
        return {};
    }
    PangoRectangle logical;
    pango_layout_get_extents(_layout.get(), nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

} // namespace shim
