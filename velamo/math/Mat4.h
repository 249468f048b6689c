#pragma once

namespace velamo {

// A 4x4 float matrix stored column-major: row r, column c (from 1) sits at m[(c - 1) * 4 + (r - 1)].
class Mat4 {
public:
    // Arguments are given row by row (m11, m12, ... m44).
    constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
        set(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
    }

    constexpr void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
        m[0] = m11;
        m[1] = m21;
        m[2] = m31;
        m[3] = m41;
        m[4] = m12;
        m[5] = m22;
        m[6] = m32;
        m[7] = m42;
        m[8] = m13;
        m[9] = m23;
        m[10] = m33;
        m[11] = m43;
        m[12] = m14;
        m[13] = m24;
        m[14] = m34;
        m[15] = m44;
    }

    float m[16] = {};

    static const Mat4 IDENTITY;
    static const Mat4 ZERO;
};

} // namespace velamo
