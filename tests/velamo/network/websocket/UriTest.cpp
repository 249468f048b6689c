#include "velamo/network/Uri.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using velamo::network::Uri;

struct UriCase {
    const char* name;
    std::string input;
    bool valid;
    std::string scheme, userName, password, host, hostName;
    int port;
    std::string authority, path, query, fragment, pathQueryFragment;
    bool secure, hasAuthority;
};

void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class UriParse : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriParse, SplitsTheTextIntoItsParts) {
    const UriCase& c = GetParam();
    const Uri uri = Uri::parse(c.input);
    EXPECT_EQ(uri.isValid(), c.valid);
    EXPECT_EQ(uri.getScheme(), c.scheme);
    EXPECT_EQ(uri.getUserName(), c.userName);
    EXPECT_EQ(uri.getPassword(), c.password);
    EXPECT_EQ(uri.getHost(), c.host);
    EXPECT_EQ(uri.getHostName(), c.hostName);
    EXPECT_EQ(uri.getPort(), c.port);
    EXPECT_EQ(uri.getAuthority(), c.authority);
    EXPECT_EQ(uri.getPath(), c.path);
    EXPECT_EQ(uri.getQuery(), c.query);
    EXPECT_EQ(uri.getFragment(), c.fragment);
    EXPECT_EQ(uri.getPathQueryFragment(), c.pathQueryFragment);
    EXPECT_EQ(uri.isSecure(), c.secure);
    EXPECT_EQ(uri.hasAuthority(), c.hasAuthority);
    EXPECT_TRUE(uri.getQueryParameters().empty());
}

// name, input, valid, scheme, user, password, host, bare host, port, authority, path, query,
// fragment, path+query+fragment, secure, has authority
const UriCase kCases[] = {
    {"Empty", "", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"HostOnly", "ws://host", true, "ws", "", "", "host", "host", 0, "host", "", "", "", "", false, true},
    {"EverythingUpperCaseScheme", "WSS://Host:443/a?b#c", true, "wss", "", "", "Host", "Host", 443, "Host:443", "/a",
     "b", "c", "/a?b#c", true, true},
    {"HttpsIsSecure", "HTTPS://host", true, "https", "", "", "host", "host", 0, "host", "", "", "", "", true, true},
    {"HttpIsNotSecure", "http://host", true, "http", "", "", "host", "host", 0, "host", "", "", "", "", false, true},
    {"NoScheme", "localhost:3000", true, "", "", "", "localhost", "localhost", 3000, "localhost:3000", "", "", "", "",
     false, true},
    {"Ipv6Literal", "ws://[::1]:8080/x", true, "ws", "", "", "[::1]", "::1", 8080, "[::1]:8080", "/x", "", "", "/x",
     false, true},
    {"ColonWithoutDigits", "ws://host:", true, "ws", "", "", "host", "host", 0, "host", "", "", "", "", false, true},
    {"LettersAsPort", "ws://host:abc", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"PortAbove16Bits", "ws://host:65536", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"SchemeStartingWithDigit", "1ws://host", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"EmptyQuery", "ws://host/p?", true, "ws", "", "", "host", "host", 0, "host", "/p", "", "", "/p", false, true},
    {"EmptyAuthority", "ws:///path", true, "ws", "", "", "", "", 0, "", "/path", "", "", "/path", false, true},
    {"SeparatorNotAfterScheme", "foo:bar://x", true, "foo", "", "", "", "", 0, "", "bar://x", "", "", "bar://x", false,
     false},
    {"UserAndPasswordWithColons", "ws://me:p:w@h:1/", true, "ws", "me", "p:w", "h", "h", 1, "me:p:w@h:1", "/", "", "",
     "/", false, true},
    {"PasswordWithoutUser", "ws://:pw@h", true, "ws", "", "pw", "h", "h", 0, ":pw@h", "", "", "", "", false, true},
    {"LineFeedInPath", "ws://h/a\nb", true, "ws", "", "", "", "", 0, "", "//h/a\nb", "", "", "//h/a\nb", false, false},
    {"LineFeedInFragment", "ws://h/#a\nb", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, UriParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UriCase>& info) { return std::string(info.param.name); });

TEST(Uri, CopiesAndClearsEveryField) {
    Uri uri = Uri::parse("wss://u:p@[::1]:9/a?b#c");
    const Uri copy = uri; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.getAuthority(), "u:p@[::1]:9");
    uri.clear();
    EXPECT_FALSE(uri.isValid());
    EXPECT_EQ(uri.getAuthority(), "");
    EXPECT_EQ(uri.getPort(), 0);
    EXPECT_TRUE(copy.isSecure());
}

} // namespace
