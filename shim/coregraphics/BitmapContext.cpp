#include "shim/coregraphics/BitmapContext.h"

#include "shim/coregraphics/Path.h"
#include "shim/coregraphics/TextLine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace shim {

namespace {

// Cairo keeps coordinates in 24.8 fixed point; far beyond the bitmap they would wrap around.
constexpr double kFarOutside = 1 << 20;

double withinReach(double value) {
    return std::clamp(value, -kFarOutside, kFarOutside);
}

bool finite(const Point& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// A colour component within 0 to 1; NaN as 0.
double unit(double component) {
    return component > 0.0 ? std::min(component, 1.0) : 0.0;
}

} // namespace

void BitmapContext::CairoDeleter::operator()(cairo_t* cr) const {
    cairo_destroy(cr);
}

void BitmapContext::CairoDeleter::operator()(cairo_surface_t* surface) const {
    cairo_surface_destroy(surface);
}

std::unique_ptr<BitmapContext> BitmapContext::create(unsigned char* pixels, int width, int height) {
    if (pixels == nullptr || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide ||
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4) {
        return nullptr;
    }
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    const size_t byteCount = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    return std::unique_ptr<BitmapContext>(new BitmapContext(surface.release(), cr.release(), pixels, byteCount));
}

BitmapContext::BitmapContext(cairo_surface_t* surface, cairo_t* cr, unsigned char* pixels, size_t byteCount)
    : _surface(surface), _cr(cr), _pixels(pixels), _byteCount(byteCount) {}

BitmapContext::~BitmapContext() {
    // The pixels belong to the caller: nothing may reach them after this.
    _cr.reset();
    cairo_surface_finish(_surface.get());
}

void BitmapContext::saveGState() {
    cairo_save(_cr.get());
    _saved.push_back(_state);
}

bool BitmapContext::restoreGState() {
    if (_saved.empty()) {
        return false;
    }
    cairo_restore(_cr.get());
    _state = _saved.back();
    _saved.pop_back();
    return true;
}

// At width 0 (and what reads as less) the platform strokes the thinnest line it can show, one
// pixel wide; Cairo would draw nothing at all. The context is never scaled: one unit is one pixel.
void BitmapContext::setLineWidth(double width) {
    cairo_set_line_width(_cr.get(), std::isfinite(width) && width > 0.0 ? width : 1.0);
}

void BitmapContext::setLineJoinRound() {
    cairo_set_line_join(_cr.get(), CAIRO_LINE_JOIN_ROUND);
}

// A browser rounds the alpha, and each premultiplied colour, to the nearest byte; Cairo would
// truncate both. It keeps exactly the bytes of the colour handed over here: for alpha byte A
// and premultiplied byte P, the straight colour P / A at alpha A / 255.
void BitmapContext::setSource(const Color& color) {
    const double alpha = std::round(unit(color.a) * 255.0);
    if (alpha == 0.0) {
        cairo_set_source_rgba(_cr.get(), 0.0, 0.0, 0.0, 0.0);
        return;
    }
    const auto straight = [alpha](double component) { return std::round(unit(component) * alpha) / alpha; };
    cairo_set_source_rgba(_cr.get(), straight(color.r), straight(color.g), straight(color.b), alpha / 255.0);
}

void BitmapContext::fillRect(const Rect& rect) {
    const double x0 = rect.origin.x;
    const double y0 = rect.origin.y;
    const double x1 = x0 + rect.size.width;
    const double y1 = y0 + rect.size.height;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
    cairo_t* cr = _cr.get();
    cairo_new_path(cr);
    cairo_rectangle(cr, withinReach(x0), withinReach(y0), withinReach(x1) - withinReach(x0),
                    withinReach(y1) - withinReach(y0));
    setSource(_state.fill);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_fill(cr);
}

void BitmapContext::strokePath(const Path& path) {
    cairo_t* cr = _cr.get();
    cairo_new_path(cr);
    for (const Path::Element& element : path.elements()) {
        if (element.verb == Path::Verb::Move) {
            cairo_move_to(cr, element.point.x, element.point.y);
        } else {
            cairo_line_to(cr, element.point.x, element.point.y);
        }
    }
    setSource(_state.stroke);
    cairo_stroke(cr);
}

void BitmapContext::drawText(const TextLine& line, const Point& topLeft, TextMode mode) {
    if (!finite(topLeft) || std::abs(topLeft.x) > kFarOutside || std::abs(topLeft.y) > kFarOutside) {
        return;
    }
    cairo_t* cr = _cr.get();
    cairo_new_path(cr);
    cairo_move_to(cr, topLeft.x, topLeft.y);
    if (mode == TextMode::Fill) {
        setSource(_state.fill);
        pango_cairo_show_layout(cr, line.layout());
    } else {
        pango_cairo_layout_path(cr, line.layout());
        setSource(_state.stroke);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

void BitmapContext::clear() {
    cairo_surface_flush(_surface.get());
    std::memset(_pixels, 0, _byteCount);
    cairo_surface_mark_dirty(_surface.get());
}

void BitmapContext::flush() {
    cairo_surface_flush(_surface.get());
}

} // namespace shim
