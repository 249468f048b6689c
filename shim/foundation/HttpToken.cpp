#include "shim/foundation/HttpToken.h"

#include <algorithm>
#include <cstring>

namespace shim {

namespace {

// RFC 7230 tchar: visible ASCII except the separators.
bool isTokenCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && std::strchr("\"(),/:;<=>?@[\\]{}", c) == nullptr;
}

} // namespace

bool isHttpToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

} // namespace shim
