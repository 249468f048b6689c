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

} // namespace shim
