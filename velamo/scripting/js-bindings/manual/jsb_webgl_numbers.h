#pragma once

// Script numbers as the __gl entry points and the batched commands take them as integers:
// truncated toward zero, saturated at the type's bounds, NaN as 0. Inline, as every argument of
// the hottest calls goes through it.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace webgl {

template <typename Int>
inline Int saturatingTruncate(double value) {
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 8, "an integer of at most 64 bits");
    // Strictly between these two the cast truncates into range (for 64 bits they round to the
    // bounds themselves, which saturate to the same values below).
    constexpr double kBelow = static_cast<double>(std::numeric_limits<Int>::min()) - 1.0;
    constexpr double kAbove = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
    if (value > kBelow && value < kAbove) {
        return static_cast<Int>(value);
    }
    if (std::isnan(value)) {
        return 0;
    }
    return value < 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
}

} // namespace webgl
