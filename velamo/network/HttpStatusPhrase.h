#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace velamo {
namespace network {

// Reason phrases of the HTTP status codes scripts meet, from "Continue" to "Network Connect Timeout Error".
extern const std::unordered_map<int32_t, std::string> _httpStatusCodeMap;

// The phrase for a code, or "" when the table has none.
const std::string& httpStatusPhrase(int64_t code);

} // namespace network
} // namespace velamo
