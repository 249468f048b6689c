/*
 * Builds a Pango layout on the shared TextEngine context from a text, a style and a box width,
 * then answers size and line count from that layout. Everything is set in the constructor; the
 * queries only read the result, converted from Pango units.
 */
#include "shim/coregraphics/TextBlock.h"

#include "shim/coregraphics/TextEngine.h"

#include <pango/pangocairo.h>

#include <climits>

namespace shim {

namespace {

struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

} // namespace

void TextBlock::LayoutUnref::operator()(PangoLayout* layout) const { g_object_unref(layout); }

TextBlock::TextBlock(const std::string& utf8, const Style& style, double width)
    : _layout(pango_layout_new(TextEngine::instance().context())) {
    PangoLayout* layout = _layout.get();
    // Sized in points rather than in typographic points at some screen resolution.
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "sans-serif");
    // Pango counts in 1/1024 units: size 17 becomes 17408.
    pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(style.weight));
    // The layout keeps its own copy, so `font` may be freed when the constructor ends.
    pango_layout_set_font_description(layout, font.get());
    // Pango takes the length as an int; a longer text is not set and the layout stays empty.
    if (utf8.size() <= INT_MAX) {
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    }
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, style.centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    if (style.wrap) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
}

TextBlock::~TextBlock() = default;

Size TextBlock::size() const {
    PangoRectangle logical;
    // The logical rectangle includes line height and spaces, unlike the ink rectangle, which is
    // not requested.
    pango_layout_get_extents(_layout.get(), nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

int TextBlock::lineCount() const { return pango_layout_get_line_count(_layout.get()); }

} // namespace shim
