/*
 * Defines the shared identity and all-zero matrices through the row-by-row constructor; both are
 * symmetric, so storage order does not affect them.
 */
#include "math/Mat4.h"

namespace velamo {

const Mat4 Mat4::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f,
                          0.0f, 1.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f,
                          0.0f, 0.0f, 0.0f, 1.0f);
const Mat4 Mat4::ZERO(0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f);

} // namespace velamo
