/*
 * Appends move and line elements in call order, dropping a point before it is stored if either
 * coordinate is infinite or NaN.
 */
#include "shim/coregraphics/Path.h"

#include <cmath>

namespace shim {

namespace {

bool finite(const Point& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

} // namespace

void Path::moveTo(const Point& point) {
    if (!finite(point)) {
        return;
    }
    _elements.push_back({Verb::Move, point});
}

void Path::lineTo(const Point& point) {
    if (!finite(point)) {
        return;
    }
    _elements.push_back({Verb::Line, point});
}

} // namespace shim
