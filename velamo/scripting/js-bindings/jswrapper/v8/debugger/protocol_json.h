#pragma once

#include <cstddef>

namespace node {
namespace inspector {

// The DevTools protocol description of the script engine's inspector: three bytes of inflated
// length (big-endian), then one zlib stream. Generated at build time from protocol/js_protocol.bin.
extern const unsigned char PROTOCOL_JSON[];
extern const size_t PROTOCOL_JSON_SIZE;

} // namespace inspector
} // namespace node
