#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velamo {
namespace network {

// A URI split into scheme, user, password, host, port, path, query and fragment. A plain value;
// parse may run on any thread.
class Uri {
public:
    Uri() = default;
    Uri(const Uri&) = default;
    Uri& operator=(const Uri&) = default;
    ~Uri() = default;

    // The parsed URI, or a cleared one (logged) when the text is not a URI.
    static Uri parse(const std::string& str);

    void clear();

    bool isValid() const { return _valid; }
    bool isSecure() const { return _secure; }
    const std::string& getScheme() const { return _scheme; }
    const std::string& getUserName() const { return _userName; }
    const std::string& getPassword() const { return _password; }
    const std::string& getHost() const { return _host; }
    // The host without the brackets of an IPv6 literal.
    const std::string& getHostName() const { return _bareHost; }
    bool hasAuthority() const { return _hasAuthority; }
    uint16_t getPort() const { return _port; }
    const std::string& getAuthority() const { return _authority; }
    const std::string& getPath() const { return _path; }
    const std::string& getQuery() const { return _query; }
    const std::string& getFragment() const { return _fragment; }
    const std::string& getPathQueryFragment() const { return _pathQueryFragment; }
    const std::vector<std::pair<std::string, std::string>>& getQueryParameters() const { return _queryParameters; }

private:
    bool doParse(const std::string& str);

    bool _valid = false;
    bool _secure = false;
    std::string _scheme;
    std::string _userName;
    std::string _password;
    std::string _host;
    std::string _bareHost;
    bool _hasAuthority = false;
    uint16_t _port = 0;
    std::string _authority;
    std::string _pathQueryFragment;
    std::string _path;
    std::string _query;
    std::string _fragment;
    std::vector<std::pair<std::string, std::string>> _queryParameters;
};

} // namespace network
} // namespace velamo
