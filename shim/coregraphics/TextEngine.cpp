#include "shim/coregraphics/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace shim {

namespace {

struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

} // namespace

void TextEngine::GObjectUnref::operator()(void* object) const {
    g_object_unref(object);
}

TextEngine& TextEngine::instance() {
    static TextEngine engine;
    return engine;
}

namespace {

// Fontconfig loaded here, once: Pango's font map would otherwise load it on a thread of its own
// while our first font lookup loads it again on this one.
PangoFontMap* newFontMap() {
    FcInit();
    return pango_cairo_font_map_new();
}

} // namespace

TextEngine::TextEngine() : _fontMap(newFontMap()), _context(pango_font_map_create_context(_fontMap.get())) {
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
    // Advances in fractions of a pixel, as a browser measures them.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    // Grey coverage only: colour fringes have no place in a texture drawn at any position.
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(_context.get(), options.get());
    pango_context_set_round_glyph_positions(_context.get(), FALSE);
}

void TextEngine::fontsChanged() {
    // Drops the font map's caches; contexts and layouts notice through the map's serial.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(_fontMap.get()));
    _fontCache.clear();
}

} // namespace shim
