#pragma once

#include <string>
#include <vector>

// The game SDK's deployment settings, read from the bundle's Info.plist beside "AppId":
// "QVServerRoot" (the maker's server), "QVSignKey" (the request-signing key; never logged),
// "QVForumRoot" (the forum site) and "QVActivityRoot" (the activity pages; the server root when
// absent). Roots come without a trailing "/"; an absent or invalid setting reads as "".
class QVSettings {
public:
    static std::string serverRoot();
    static std::string signKey();
    static std::string forumRoot();
    static std::string activityRoot();
    // Scheme, host and port of each configured root: the origins whose pages may command the SDK.
    static std::vector<std::string> trustedOrigins();
    // "scheme://host[:port]" of an address; "" when it has none.
    static std::string originOf(const std::string& url);
};
