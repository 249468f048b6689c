#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/coregraphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace shim {
class View;
} // namespace shim

// Draws a view and everything below it with Cairo, as the platform draws its controls: background
// with its corner radius, label text, field border, text or placeholder with the caret while
// editing, button titles, switches and images; alpha and clipping apply to the subtree. A web
// view's frame is left transparent on whole pixels: its engine shows the page in a window of its
// own. The context's unit is one point of the view's superview, origin at the superview's top
// left. Main thread only.
class ViewPainter {
public:
    static void paint(cairo_t* cr, const shim::View& view);

    // Shared with the edit box: a rectangle with rounded corners as the current path, and a fill
    // of it in one colour.
    static void roundedRect(cairo_t* cr, const shim::Rect& rect, double radius);
    static void fill(cairo_t* cr, const shim::Rect& rect, double radius, const shim::Color& color);

private:
    // Makes `rect` transparent, widened or narrowed to whole pixels of the context's surface.
    static void clearPixels(cairo_t* cr, const shim::Rect& rect);
    static void paintContent(cairo_t* cr, const shim::View& view, const shim::Rect& bounds);
    // A label's text or a button's title, wrapped at the view's width.
    static void paintTitle(cairo_t* cr, const shim::View& view, const shim::Rect& bounds);
    static void paintField(cairo_t* cr, const shim::View& view, const shim::Rect& bounds);
    static void paintSwitch(cairo_t* cr, const shim::View& view, const shim::Rect& bounds);
    static void paintImage(cairo_t* cr, const shim::View& view, const shim::Rect& bounds);
};
