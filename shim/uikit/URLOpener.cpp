#include "shim/uikit/URLOpener.h"

#include "shim/uikit/SchemeHandlers.h"

#include <cctype>

namespace shim {

namespace {

// The scheme of "scheme:…" (a letter first, then letters, digits, '+', '-' or '.'); empty when the
// text has none.
std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return url.substr(0, colon);
}

} // namespace

URLOpener& URLOpener::shared() {
    static URLOpener opener;
    return opener;
}

bool URLOpener::openURL(const std::string& url) {
    _opened.push_back(url);
    const std::string scheme = schemeOf(url);
    if (scheme.empty() || _takers == Takers::Nobody) {
        return false;
    }
    return _takers == Takers::Every || SchemeHandlers::hasHandler(scheme);
}

} // namespace shim
