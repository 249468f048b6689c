#pragma once

#include <cstddef>

namespace node {

inline size_t base64_encoded_size(size_t size) { return (size + 2 - ((size + 2) % 3)) / 3 * 4; }

// Standard base64 with padding, no terminating NUL; answers the characters written.
size_t base64_encode(const char* src, size_t slen, char* dst, size_t dlen);

} // namespace node
