#pragma once

#include <cmath>

namespace shim {

// Drawing coordinates in pixels: origin at the top-left corner, x to the right, y downwards.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
};

struct Rect {
    Point origin;
    Size size;
};

// Whether `point` lies in `rect`: the top and left edges are inside, the bottom and right outside.
inline bool rectContainsPoint(const Rect& rect, const Point& point) {
    return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
           point.y < rect.origin.y + rect.size.height;
}

// The whole pixels a rectangle covers once each of its edges goes to the nearest pixel line, so
// that everything placed for the same rectangle lands on the same pixels.
inline Rect pixelAligned(const Rect& rect) {
    const double left = std::round(rect.origin.x);
    const double top = std::round(rect.origin.y);
    return {{left, top},
            {std::round(rect.origin.x + rect.size.width) - left, std::round(rect.origin.y + rect.size.height) - top}};
}

} // namespace shim
