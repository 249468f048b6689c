#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/coregraphics/Geometry.h"

#include <cstddef>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace shim {

class Path;
class TextLine;

// Draws into pixels the caller owns: width × height pixels of 4 bytes, rows of width × 4
// bytes, each pixel one native-endian 32-bit word 0xAARRGGBB with premultiplied colour
// (copyToRGBA turns them into RGBA bytes). Main thread only.
class BitmapContext {
public:
    enum class TextMode { Fill, Stroke };

    // The largest side Cairo draws into.
    static constexpr int kLargestSide = 32767;

    // Null when Cairo cannot draw into such a bitmap.
    static std::unique_ptr<BitmapContext> create(unsigned char* pixels, int width, int height);
    ~BitmapContext();

    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    // Graphics state: colours, line width and join. A restore without a save is ignored (and
    // reported as false): passed on, it would stop all later drawing.
    void saveGState();
    bool restoreGState();
    int gStateDepth() const { return static_cast<int>(_saved.size()); }

    void setFillColor(const Color& color) { _state.fill = color; }
    void setStrokeColor(const Color& color) { _state.stroke = color; }
    // A width that is not positive draws the thinnest visible line, one pixel wide.
    void setLineWidth(double width);
    void setLineJoinRound();

    // Source-over with the fill colour.
    void fillRect(const Rect& rect);
    void strokePath(const Path& path);
    // Draws `line` with the top-left corner of its line box at `topLeft`; Stroke outlines the
    // glyphs with the stroke colour, line width and join.
    void drawText(const TextLine& line, const Point& topLeft, TextMode mode);
    // Every pixel to transparent black.
    void clear();

    // Finishes pending drawing; call before reading the pixels.
    void flush();

private:
    struct State {
        Color fill;
        Color stroke;
    };
    struct CairoDeleter {
        void operator()(cairo_t* cr) const;
        void operator()(cairo_surface_t* surface) const;
    };

    BitmapContext(cairo_surface_t* surface, cairo_t* cr, unsigned char* pixels, size_t byteCount);
    void setSource(const Color& color);

    std::unique_ptr<cairo_surface_t, CairoDeleter> _surface;
    std::unique_ptr<cairo_t, CairoDeleter> _cr;
    unsigned char* _pixels;
    size_t _byteCount;
    State _state;
    std::vector<State> _saved;
};

} // namespace shim
