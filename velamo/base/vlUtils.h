#pragma once

namespace velamo {
namespace utils {

// Text to double keeping at most seven characters after the first '.'; null or no number gives 0.
double atof(const char* str);

// Wall-clock seconds since the epoch, with a fractional part.
double gettime();

// The smallest power of two not below x; 0 for x <= 0.
int nextPOT(int x);

} // namespace utils
} // namespace velamo
