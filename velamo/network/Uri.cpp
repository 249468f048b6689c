#include "velamo/network/Uri.h"

#include "velamo/base/VLLog.h"

#include <cctype>
#include <regex>

namespace velamo {
namespace network {

namespace {

std::string submatch(const std::smatch& m, size_t idx) {
    const auto& sub = m[idx];
    return sub.matched ? std::string(sub.first, sub.second) : std::string();
}

void toLower(std::string& s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

// Port digits as a number; a value that does not fit 16 bits is refused (false).
bool parsePort(const std::string& digits, uint16_t* port) {
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
            return false;
        }
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

Uri Uri::parse(const std::string& str) {
    Uri uri;
    if (!uri.doParse(str)) {
        uri.clear();
    }
    return uri;
}

void Uri::clear() { *this = Uri(); }

bool Uri::doParse(const std::string& str) {
    // Built once, thread-safe, kept for the process.
    static const std::regex uriRegex("([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\\?([^#]*))?(?:#(.*))?");
    static const std::regex authorityAndPathRegex("//([^/]*)(/.*)?");
    static const std::regex authorityRegex("(?:([^@:]*)(?::([^@]*))?@)?(\\[[^\\]]*\\]|[^\\[:]*)(?::(\\d*))?");

    if (str.empty()) {
        log("%s", "Empty URI is invalid!");
        return false;
    }
    const bool hasScheme = str.find("://") != std::string::npos;
    const std::string copied = hasScheme ? str : "abc://" + str;

    std::smatch match;
    if (!std::regex_match(copied, match, uriRegex)) {
        log("Invalid URI: %s", str.c_str());
        return false;
    }
    if (hasScheme) {
        _scheme = submatch(match, 1);
        toLower(_scheme);
        _secure = _scheme == "https" || _scheme == "wss";
    }

    const std::string authorityAndPath = submatch(match, 2);
    std::smatch authorityAndPathMatch;
    if (std::regex_match(authorityAndPath, authorityAndPathMatch, authorityAndPathRegex)) {
        const std::string authority = submatch(authorityAndPathMatch, 1);
        std::smatch authorityMatch;
        if (!std::regex_match(authority, authorityMatch, authorityRegex) ||
            !parsePort(submatch(authorityMatch, 4), &_port)) {
            log("Invalid URI authority: %s", authority.c_str());
            return false;
        }
        _hasAuthority = true;
        _userName = submatch(authorityMatch, 1);
        _password = submatch(authorityMatch, 2);
        _host = submatch(authorityMatch, 3);
        _path = submatch(authorityAndPathMatch, 2);
    } else {
        _hasAuthority = false;
        _path = authorityAndPath;
    }
    _query = submatch(match, 3);
    _fragment = submatch(match, 4);
    _valid = true;

    _authority.reserve(_host.size() + _userName.size() + _password.size() + 8);
    if (!_userName.empty() || !_password.empty()) {
        _authority += _userName;
        if (!_password.empty()) {
            _authority += ":" + _password;
        }
        _authority += "@";
    }
    _authority += _host;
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
    _bareHost = !_host.empty() && _host.front() == '[' ? _host.substr(1, _host.size() - 2) : _host;
    return true;
}

} // namespace network
} // namespace velamo
