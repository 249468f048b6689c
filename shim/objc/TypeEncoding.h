#pragma once

// Type-encoding strings of the C++ types that registered class methods may take and return.
// A type without an entry cannot be registered, so a signature's encodings always match its code.

#include "shim/objc/Object.h"

#include <cstdint>

namespace shim::objc {

template <typename T>
struct Encoding; // no entry: the type cannot cross the object runtime

template <> struct Encoding<void> { static constexpr const char* value = "v"; };
template <> struct Encoding<bool> { static constexpr const char* value = "B"; };
template <> struct Encoding<int8_t> { static constexpr const char* value = "c"; };
template <> struct Encoding<uint8_t> { static constexpr const char* value = "C"; };
template <> struct Encoding<int16_t> { static constexpr const char* value = "s"; };
template <> struct Encoding<uint16_t> { static constexpr const char* value = "S"; };
template <> struct Encoding<int32_t> { static constexpr const char* value = "i"; };
template <> struct Encoding<uint32_t> { static constexpr const char* value = "I"; };
template <> struct Encoding<int64_t> { static constexpr const char* value = "q"; };
template <> struct Encoding<uint64_t> { static constexpr const char* value = "Q"; };
template <> struct Encoding<float> { static constexpr const char* value = "f"; };
template <> struct Encoding<double> { static constexpr const char* value = "d"; };
template <> struct Encoding<Id> { static constexpr const char* value = "@"; };
template <> struct Encoding<const char*> { static constexpr const char* value = "r*"; };
template <> struct Encoding<void*> { static constexpr const char* value = "^v"; };

} // namespace shim::objc
