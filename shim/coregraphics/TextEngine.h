#pragma once

#include "shim/coregraphics/FontCache.h"

#include <memory>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;

namespace shim {

// The text stack that fonts, text lines and font registration share: one font map over the
// process's fontconfig set and one layout context with fractional metrics (hint metrics off,
// glyph positions unrounded), so measured widths match a browser's. Main thread only.
class TextEngine {
public:
    static TextEngine& instance();

    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    PangoContext* context() const { return _context.get(); }

    // What font lookups found in the current font set.
    FontCache& fontCache() { return _fontCache; }

    // The process's font set changed: later lookups, layouts and drawing see the new set.
    void fontsChanged();

private:
    struct GObjectUnref {
        void operator()(void* object) const;
    };

    TextEngine();

    std::unique_ptr<PangoFontMap, GObjectUnref> _fontMap;
    std::unique_ptr<PangoContext, GObjectUnref> _context;
    FontCache _fontCache;
};

} // namespace shim
