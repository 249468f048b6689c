#pragma once

#include "shim/coregraphics/Geometry.h"

namespace shim {

// The main screen's bounds in points (origin 0, 0). The host sets them from its screen size;
// tests set their own. 375 × 667 until set.
class Screen {
public:
    static Rect mainBounds();
    static void setMainSize(const Size& size);
};

} // namespace shim
