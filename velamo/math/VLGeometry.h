#pragma once

#include "math/Vec2.h"

namespace velamo {

// A width and a height; e.g. the measured size of a text.
class Size {
public:
    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}

    float width = 0.0f;
    float height = 0.0f;

    static const Size ZERO;
};

// An origin and a size; negative extents are kept as given.
class Rect {
public:
    constexpr Rect(float x, float y, float width, float height) { setRect(x, y, width, height); }

    constexpr void setRect(float x, float y, float width, float height) {
        origin.x = x;
        origin.y = y;
        size.width = width;
        size.height = height;
    }

    Vec2 origin;
    Size size;

    static const Rect ZERO;
};

} // namespace velamo
