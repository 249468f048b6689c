/*
 * Sets Mesa's version override in the process environment, keeping an existing value.
 */
#include "shim/eagl/GLContext.h"

#include <cstdlib>

namespace shim {

void GLContext::requestTrueES2() { setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0); }

} // namespace shim
