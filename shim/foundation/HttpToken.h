#pragma once

#include <string_view>

namespace shim {

// True when `text` is an HTTP token (RFC 7230): one or more of the characters a header name or a
// WebSocket subprotocol may hold. Checked wherever a script's text reaches a request head.
bool isHttpToken(std::string_view text);

} // namespace shim
