#pragma once

namespace shim {

// Straight (not premultiplied) RGBA, each component 0 to 1.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

} // namespace shim
