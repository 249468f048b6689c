#pragma once

#include <GLES2/gl2.h>

namespace velamo {

// The name of a GL error or framebuffer status code for error messages. An unlisted value is
// reported on standard output and named "<GLenum?>".
const char* glEnumName(GLenum name);

} // namespace velamo
