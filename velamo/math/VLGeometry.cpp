/*
 * Defines the shared all-zero Size and Rect, both constant-initialised.
 */
#include "math/VLGeometry.h"

namespace velamo {

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

} // namespace velamo
