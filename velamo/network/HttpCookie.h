#pragma once

#include <string>
#include <vector>

namespace velamo {
namespace network {

// One cookie as the Netscape cookie file lists it.
struct CookiesInfo {
    std::string domain;
    bool includeSubdomains = false;
    std::string path;
    bool secure = false;
    std::string name;
    std::string value;
    // Whole seconds since 1970 in decimal; "0" for a cookie without an expiry date.
    std::string expires;
};

// The HTTP client's cookies in memory, one record per domain, written as a Netscape cookie file.
// No lock of its own: callers serialise their use.
class HttpCookie {
public:
    void setCookieFileName(const std::string& fileName) { _cookieFileName = fileName; }

    // The first record whose domain matches the URL's host as RFC 6265 matches domains (the host
    // itself, or a subdomain when the record includes subdomains; never an IP address's "subdomain"),
    // whose path matches the URL's path, that is not for secure connections unless the URL is https,
    // and that has not expired; null when none. Valid until the list changes.
    const CookiesInfo* getMatchCookie(const std::string& url) const;
    // Overwrites the first record of the same domain, or appends a copy.
    void updateOrAddCookie(CookiesInfo* cookie);
    // Replaces the file with the jar's records; nothing is written when it cannot be opened.
    void writeFile() const;

    const std::vector<CookiesInfo>& getCookies() const { return _cookies; }

private:
    std::string _cookieFileName;
    std::vector<CookiesInfo> _cookies;
};

} // namespace network
} // namespace velamo
