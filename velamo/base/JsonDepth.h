#pragma once

#include <cstddef>

namespace velamo {

// Offset of the first '[' or '{' of JSON text (outside strings) nested deeper than `limit`, or -1.
// Readers of outside JSON check this first: RapidJSON builds and frees its tree recursively.
long jsonNestingTooDeepAt(const char* text, size_t length, int limit);

} // namespace velamo
