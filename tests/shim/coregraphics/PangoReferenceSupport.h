/*
 * Measures text and ascents with Pango directly, giving tests values to compare the canvas fonts
 * with. One font map and one context are set up at construction and serve all measurements, while
 * descriptions, layouts and metrics are created and released within each call. Results are
 * computed in Pango units, and width and ascent convert them to pixels. If the set of fonts
 * changes during the object's life, fontsChanged has to be called before measuring again.
 */
#pragma once

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <string>

namespace velamo_test {

// Text metrics straight from Pango, set up as a browser measures (fractional metrics), to check
// the canvas against.
class PangoReference {
public:
    // The context is created from the font map, so the map must be initialised first, which the
    // order of the member declarations ensures.
    PangoReference() : _fontMap(pango_cairo_font_map_new()), _context(pango_font_map_create_context(_fontMap)) {
        cairo_font_options_t* options = cairo_font_options_create();
        // Two settings keep widths fractional: metrics hinting is turned off here, and glyph
        // positions are left unrounded below. With either one rounding, the sums would drift from
        // a browser's.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(_context, options);
        // The context keeps its own copy of the options, so they can be released here.
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(_context, FALSE);
    }
    ~PangoReference() {
        // Gives back the references obtained in the constructor, the context before the map it was
        // made from.
        g_object_unref(_context);
        g_object_unref(_fontMap);
    }
    // A copy would hold the same two pointers and release them a second time.
    PangoReference(const PangoReference&) = delete;
    PangoReference& operator=(const PangoReference&) = delete;

    // Logical extents of `text` in Pango units, its width measured as a browser does: word by
    // word, each space by itself, so that no kerning reaches across a space.
    PangoRectangle measure(const std::string& family, bool bold, double size, const std::string& text) const {
        // The whole text supplies the height and vertical position; its width is thrown away and
        // summed up again from the pieces. Empty text therefore keeps a line's height but has
        // width 0.
        PangoRectangle logical = measurePiece(family, bold, size, text);
        logical.width = 0;
        size_t start = 0;
        while (start < text.size()) {
            // "a b" is cut into "a", " " and "b", and two spaces in a row make two pieces. After
            // the last space find returns npos, which min turns into the end of the text.
            const size_t end = text[start] == ' ' ? start + 1 : std::min(text.find(' ', start), text.size());
            logical.width += measurePiece(family, bold, size, text.substr(start, end - start)).width;
            start = end;
        }
        return logical;
    }

    double width(const std::string& family, bool bold, double size, const std::string& text) const {
        // Pango counts PANGO_SCALE (1024) units to a pixel, so 10240 units are 10 pixels.
        return static_cast<double>(measure(family, bold, size, text).width) / PANGO_SCALE;
    }

    double ascent(const std::string& family, bool bold, double size) const {
        PangoFontDescription* description = describe(family, bold, size);
        PangoFontMetrics* metrics = pango_context_get_metrics(_context, description, nullptr);
        // Read before the metrics are released on the next line.
        const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        pango_font_description_free(description);
        return ascent;
    }

    // Must be called after the process's fontconfig set changed.
    void fontsChanged() { pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(_fontMap)); }

private:
    PangoRectangle measurePiece(const std::string& family, bool bold, double size, const std::string& text) const {
        PangoFontDescription* description = describe(family, bold, size);
        PangoLayout* layout = pango_layout_new(_context);
        pango_layout_set_font_description(layout, description);
        // The length -1 makes Pango read up to the terminating zero, so text after an embedded
        // zero would not be measured.
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        pango_font_description_free(description);
        return logical;
    }

    // The caller must free the result.
    static PangoFontDescription* describe(const std::string& family, bool bold, double size) {
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, family.c_str());
        pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // An absolute size is in device units, so no screen resolution enters into it as it would
        // with points: 12.5 pixels become 12800 units.
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        return description;
    }

    PangoFontMap* _fontMap;
    PangoContext* _context;
};

} // namespace velamo_test
