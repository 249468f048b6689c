#pragma once

namespace velamo {

// Three floats; there is deliberately no default constructor.
class Vec3 {
public:
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    float x;
    float y;
    float z;

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;
};

} // namespace velamo
