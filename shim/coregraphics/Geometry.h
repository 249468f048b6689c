#pragma once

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

} // namespace shim
