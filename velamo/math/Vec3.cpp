/*
 * Defines the shared Vec3 constants, initialised before any dynamic initialiser through the
 * constexpr constructor.
 */
#include "math/Vec3.h"

namespace velamo {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);
const Vec3 Vec3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vec3 Vec3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vec3 Vec3::UNIT_Z(0.0f, 0.0f, 1.0f);

} // namespace velamo
