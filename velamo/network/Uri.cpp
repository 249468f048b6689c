/*
 * Cuts URI text into string views, then copies them into a Uri and rebuilds the joined forms.
 * parse() runs doParse() on a fresh object and works inwards: splitUri() cuts at the top-level
 * separators, splitAuthority() parts authority from path, and splitAuthorityParts() with
 * splitHostPort() finds user, password, host and port. A helper that returns false stops the
 * parse, and the caller gets a cleared value.
 */
#include "velamo/network/Uri.h"

#include "velamo/base/VLLog.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velamo {
namespace network {

namespace {

// Longer text is refused before it is looked at; every step below is linear in the length.
constexpr size_t kMaxUriLength = 8 * 1024 * 1024;

void toLower(std::string& s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

// Empty text passes too, and splitHostPort() relies on it: "host:" is accepted with an empty port.
bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A fragment or a path after the authority may not hold line breaks.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// ASCII only, whatever the process's locale.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isScheme(std::string_view text) {
    if (text.empty() || !isLetter(text.front())) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
    });
}

// Port digits as a number; a value that does not fit 16 bits is refused (false).
bool parsePort(std::string_view digits, uint16_t* port) {
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the sum: "65536" stops
        // at 6553 * 10 + 6. No digits at all give port 0.
        if (value > 65535) {
            return false;
        }
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// "scheme:hier?query#fragment", each part up to the first separator that ends it.
struct UriParts {
    // Views into the text being split, which must outlive them; doParse() copies them into strings
    // before it returns.
    std::string_view scheme, hier, query, fragment;
};

bool splitUri(std::string_view text, UriParts* parts) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) {
        return false;
    }
    parts->scheme = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    const size_t hierEnd = rest.find_first_of("?#");
    parts->hier = rest.substr(0, hierEnd);
    size_t hash = hierEnd;
    if (hierEnd != std::string_view::npos && rest[hierEnd] == '?') {
        hash = rest.find('#', hierEnd + 1);
        parts->query = rest.substr(hierEnd + 1, hash == std::string_view::npos ? hash : hash - hierEnd - 1);
    }
    if (hash != std::string_view::npos) {
        parts->fragment = rest.substr(hash + 1);
        return !hasLineBreak(parts->fragment);
    }
    return true;
}

// "//authority/path": false when `hier` does not have that form.
bool splitAuthority(std::string_view hier, std::string_view* authority, std::string_view* path) {
    if (hier.substr(0, 2) != "//") {
        return false;
    }
    const size_t slash = hier.find('/', 2);
    const std::string_view tail = slash == std::string_view::npos ? std::string_view() : hier.substr(slash);
    if (hasLineBreak(tail)) {
        return false;
    }
    *authority = hier.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    *path = tail;
    return true;
}

struct AuthorityParts {
    std::string_view user, password, host, port;
};

// "host" or "host:digits", where the host is a bracketed literal or has no '[' and no ':'.
bool splitHostPort(std::string_view text, AuthorityParts* parts) {
    // Accepts a host ending at hostEnd if nothing, or a colon with optional digits, follows. It
    // fills parts only on success: "[::1]:80" with hostEnd 5 gives "[::1]" and "80".
    auto finish = [&](size_t hostEnd) {
        const std::string_view rest = text.substr(hostEnd);
        if (!rest.empty() && (rest.front() != ':' || !isDigits(rest.substr(1)))) {
            return false;
        }
        parts->host = text.substr(0, hostEnd);
        parts->port = rest.empty() ? rest : rest.substr(1);
        return true;
    };
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string_view::npos && finish(close + 1)) {
            return true;
        }
    }
    // With no bracket or colon the search gives npos, which min() turns into the text's size. Text
    // whose bracket try failed arrives here with hostEnd 0 and is refused, since '[' is not ':'.
    return finish(std::min(text.find_first_of("[:"), text.size()));
}

// "user:password@host:port" with optional user information; when the part after an '@' is no
// host, the whole text is tried as one.
bool splitAuthorityParts(std::string_view text, AuthorityParts* parts) {
    const size_t userEnd = text.find_first_of(":@");
    if (userEnd != std::string_view::npos) {
        // In "user:pa@host:80" userEnd is 4 and at is 7, so the password is "pa". "host:80" has no
        // '@' and falls through to the host-only try.
        const size_t at = text[userEnd] == '@' ? userEnd : text.find('@', userEnd + 1);
        if (at != std::string_view::npos && splitHostPort(text.substr(at + 1), parts)) {
            parts->user = text.substr(0, userEnd);
            parts->password = at == userEnd ? std::string_view() : text.substr(userEnd + 1, at - userEnd - 1);
            return true;
        }
    }
    *parts = AuthorityParts();
    return splitHostPort(text, parts);
}

} // namespace

Uri Uri::parse(const std::string& str) {
    Uri uri;
    if (!uri.doParse(str)) {
        // doParse() can fail with fields already set, such as the scheme before a bad port, so
        // they are reset here.
        uri.clear();
    }
    return uri;
}

void Uri::clear() { *this = Uri(); }

bool Uri::doParse(const std::string& str) {
    if (str.empty()) {
        log("%s", "Empty URI is invalid!");
        return false;
    }
    if (str.size() > kMaxUriLength) {
        log("URI too long: %zu bytes", str.size());
        return false;
    }
    const bool hasScheme = str.find("://") != std::string::npos;
    const std::string copied = hasScheme ? str : "abc://" + str;

    UriParts parts;
    if (!splitUri(copied, &parts)) {
        log("Invalid URI: %s", str.c_str());
        return false;
    }
    if (hasScheme) {
        _scheme = std::string(parts.scheme);
        toLower(_scheme);
        _secure = _scheme == "https" || _scheme == "wss";
    }

    std::string_view authority;
    std::string_view path;
    if (splitAuthority(parts.hier, &authority, &path)) {
        AuthorityParts authorityParts;
        if (!splitAuthorityParts(authority, &authorityParts) || !parsePort(authorityParts.port, &_port)) {
            log("Invalid URI authority: %s", std::string(authority).c_str());
            return false;
        }
        _hasAuthority = true;
        _userName = std::string(authorityParts.user);
        _password = std::string(authorityParts.password);
        _host = std::string(authorityParts.host);
        _path = std::string(path);
    } else {
        _hasAuthority = false;
        _path = std::string(parts.hier);
    }
    _query = std::string(parts.query);
    _fragment = std::string(parts.fragment);
    _valid = true;

    // The 8 covers the password's ':', the '@', the port's ':' and up to five port digits.
    _authority.reserve(_host.size() + _userName.size() + _password.size() + 8);
    // Rebuilt from the parts, not copied: "user:@host:" becomes "user@host".
    if (!_userName.empty() || !_password.empty()) {
        _authority += _userName;
        if (!_password.empty()) {
            _authority += ":" + _password;
        }
        _authority += "@";
    }
    _authority += _host;
    // Port 0 stands for no port, so a written ":0" is dropped too.
    if (_port != 0) {
        _authority += ":" + std::to_string(_port);
    }

    _pathQueryFragment = _path;
    if (!_query.empty()) {
        _pathQueryFragment += "?" + _query;
    }
    if (!_fragment.empty()) {
        _pathQueryFragment += "#" + _fragment;
    }
    // splitHostPort() lets a host start with '[' only when it ends with ']', so one character goes
    // at each end: "[::1]" becomes "::1".
    _bareHost = !_host.empty() && _host.front() == '[' ? _host.substr(1, _host.size() - 2) : _host;
    return true;
}

} // namespace network
} // namespace velamo
