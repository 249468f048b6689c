#pragma once

// The platform log: one formatted line on standard error, flushed.

namespace shim::objc {

void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace shim::objc
