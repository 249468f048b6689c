/*
 * Draws a text with Pango, clipped to its box, and returns the caret's place after the last
 * character. Painting and caret use one layout, so they agree on line breaks and position.
 */
#include "ios/TextPainter.h"

#include "shim/coregraphics/TextBlock.h"

#include <pango/pangocairo.h>

#include <memory>

namespace {

struct AttributesDeleter {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

// Counts are UTF-8 bytes, as Pango's indices are: length 10 with tail 3 underlines bytes 7 to 9. A
// tail longer than the text underlines nothing.
void underlineTail(PangoLayout* layout, size_t textLength, size_t tail) {
    if (tail == 0 || tail > textLength) {
        return;
    }
    std::unique_ptr<PangoAttrList, AttributesDeleter> list(pango_attr_list_new());
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = static_cast<guint>(textLength - tail);
    underline->end_index = static_cast<guint>(textLength);
    // The list takes ownership of the attribute, so only the list is released here.
    pango_attr_list_insert(list.get(), underline);
    pango_layout_set_attributes(layout, list.get());
}

} // namespace

shim::Rect TextPainter::draw(cairo_t* cr, const std::string& text, const shim::Rect& box, const TextStyle& style,
                              size_t underlinedTail) {
    // Laid out as labels are measured, whatever the surface's scale, so a label sized to its
    // text holds it.
    const shim::TextBlock block(text, {style.size, style.weight, style.centred, style.wrap}, box.size.width);
    PangoLayout* l = block.layout();
    underlineTail(l, text.size(), underlinedTail);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    // Text 20 high in a box 40 high starts 10 down; taller text starts above the box and is
    // clipped at both ends.
    const double top = style.top ? box.origin.y : box.origin.y + (box.size.height - height) / 2;
    cairo_save(cr);
    cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
    cairo_move_to(cr, box.origin.x, top);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
    PangoRectangle cursor;
    pango_layout_get_cursor_pos(l, static_cast<int>(text.size()), &cursor, nullptr);
    return {{box.origin.x + static_cast<double>(cursor.x) / PANGO_SCALE, top + static_cast<double>(cursor.y) / PANGO_SCALE},
            {1.5, static_cast<double>(cursor.height) / PANGO_SCALE}};
}
