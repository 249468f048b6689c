#include "ios/TextPainter.h"

#include <pango/pangocairo.h>

#include <memory>

namespace {

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
struct AttributesDeleter {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

// The system font: fontconfig's sans-serif, sized in the context's units (points) rather than
// in typographic points at some screen resolution.
std::unique_ptr<PangoFontDescription, FontDeleter> systemFont(const TextStyle& style) {
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "sans-serif");
    pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(style.weight));
    return font;
}

void underlineTail(PangoLayout* layout, size_t textLength, size_t tail) {
    if (tail == 0 || tail > textLength) {
        return;
    }
    std::unique_ptr<PangoAttrList, AttributesDeleter> list(pango_attr_list_new());
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = static_cast<guint>(textLength - tail);
    underline->end_index = static_cast<guint>(textLength);
    pango_attr_list_insert(list.get(), underline);
    pango_layout_set_attributes(layout, list.get());
}

} // namespace

shim::Rect TextPainter::draw(cairo_t* cr, const std::string& text, const shim::Rect& box, const TextStyle& style,
                              size_t underlinedTail) {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
    PangoLayout* l = layout.get();
    pango_layout_set_font_description(l, systemFont(style).get());
    pango_layout_set_text(l, text.c_str(), static_cast<int>(text.size()));
    underlineTail(l, text.size(), underlinedTail);
    pango_layout_set_width(l, static_cast<int>(box.size.width * PANGO_SCALE));
    pango_layout_set_alignment(l, style.centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    if (style.wrap) {
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_single_paragraph_mode(l, TRUE);
    }
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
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
