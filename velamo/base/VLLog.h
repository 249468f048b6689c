#pragma once

#include <cstdarg>

namespace velamo {

// Writes one formatted line to standard output (a line break is always appended) and flushes.
// Text longer than 16380 characters is cut there. Safe from any thread.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The worker behind log.
void _log(const char* format, va_list args);

} // namespace velamo
