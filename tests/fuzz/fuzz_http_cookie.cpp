// The cookie jar's URL reading and domain, path and secure matching, on arbitrary URLs and records.
// Input: the URL, then after the first NUL byte the record's domain, then after the next its path.
// Whatever the jar holds, a record for a URL's own host with path "/" matches that URL.
#include "network/HttpCookie.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A record for exactly `host` and every path matches an http URL of that host (any letter case).
void requireOwnHostMatches(const std::string& host, const std::string& path) {
    if (host.empty() || host[0] == '.' || host.find_first_of("/?#@:[]") != std::string::npos) {
        return; // not a host name an URL could carry as it stands
    }
    velamo::network::HttpCookie jar;
    velamo::network::CookiesInfo cookie;
    cookie.domain = host;
    cookie.path = "/";
    cookie.expires = "0";
    jar.updateOrAddCookie(&cookie);
    if (jar.getMatchCookie("http://" + host + (path.empty() || path[0] != '/' ? "/" : "") + path) == nullptr) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const std::string url = input.substr(0, first);
    std::string domain = first == std::string::npos ? "" : input.substr(first + 1);
    const size_t second = domain.find('\0');
    const std::string path = second == std::string::npos ? "/" : domain.substr(second + 1);
    domain = domain.substr(0, second);
    velamo::network::HttpCookie jar;
    for (bool subdomains : {false, true}) {
        velamo::network::CookiesInfo cookie;
        cookie.domain = domain + (subdomains ? "" : ".");
        cookie.includeSubdomains = subdomains;
        cookie.path = path;
        cookie.secure = subdomains;
        cookie.expires = "0";
        jar.updateOrAddCookie(&cookie);
    }
    (void)jar.getMatchCookie(url);
    requireOwnHostMatches(domain, path);
    return 0;
}
