#include "shim/uikit/URLOpener.h"

#include <cctype>

namespace shim {

namespace {

// "scheme:" with a letter first, then letters, digits, '+', '-' or '.'.
bool hasScheme(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

URLOpener& URLOpener::shared() {
    static URLOpener opener;
    return opener;
}

bool URLOpener::openURL(const std::string& url) {
    _opened.push_back(url);
    return _opensURLs && hasScheme(url);
}

} // namespace shim
