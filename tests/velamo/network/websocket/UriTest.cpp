/*
 * Pins down how Uri::parse splits text into scheme, user, password, host, port, path, query and
 * fragment, including odd input that it accepts. One table compares the full set of parts for
 * short texts, and a second stretches a single part to a hundred thousand characters to show that
 * length does no harm. Two plain tests cover the refusal of oversized input and the independence
 * of a copy from its source. The expected values record the parser's present behaviour, so a
 * change in splitting rules shows up as a failing named row.
 */
#include "velamo/network/Uri.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using velamo::network::Uri;
using namespace std::string_literals;

// Rows with valid false list empty parts and port 0, and these are compared too: a refused text
// must leave nothing half parsed behind.
struct UriCase {
    const char* name;
    std::string input;
    bool valid;
    std::string scheme, userName, password, host, hostName;
    // 0 stands for no port, for a colon without digits and for a written :0, so these cannot be
    // told apart afterwards. 65535 is the highest accepted value; 65536 makes the whole text
    // invalid.
    int port;
    // authority is put together from the parsed parts and need not equal the input: h:080 becomes
    // h:80, and both "host:" and h:0 lose their port. pathQueryFragment likewise drops the mark of
    // an empty query or fragment, so /p? becomes /p.
    std::string authority, path, query, fragment, pathQueryFragment;
    bool secure, hasAuthority;
};

// Shows a failing case by its name instead of a dump of the whole struct.
void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class UriParse : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriParse, SplitsTheTextIntoItsParts) {
    const UriCase& c = GetParam();
    const Uri uri = Uri::parse(c.input);
    // EXPECT and not ASSERT, so that the parts are still compared when validity differs and one
    // run shows every mismatch of the row.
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
    // Parsing alone leaves the parameter list empty, even for a query such as q=1&r.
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
    {"UserWithoutPassword", "ws://me@h/p", true, "ws", "me", "", "h", "h", 0, "me@h", "/p", "", "", "/p", false, true},
    {"SecondAtBelongsToHost", "ws://a@b@c/", true, "ws", "a", "", "b@c", "b@c", 0, "a@b@c", "/", "", "", "/", false, true},
    {"PasswordRunsToFirstAt", "ws://a:b@c@d:7/", true, "ws", "a", "b", "c@d", "c@d", 7, "a:b@c@d:7", "/", "", "", "/", false, true},
    {"ColonsWithoutAt", "ws://a:b:c/", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"Ipv6WithoutPort", "ws://[::1]", true, "ws", "", "", "[::1]", "::1", 0, "[::1]", "", "", "", "", false, true},
    {"Ipv6WithTrailingText", "ws://[::1]x/", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"UnclosedBracket", "ws://[::1/", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"BracketInsideHost", "ws://h[x/", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"BracketedHostHoldingAt", "ws://[a:b@c[d]/", true, "ws", "", "", "[a:b@c[d]", "a:b@c[d", 0, "[a:b@c[d]", "/", "", "", "/", false, true},
    {"UserThenBracketedHost", "ws://u:p@[fe80::1]:443/", true, "ws", "u", "p", "[fe80::1]", "fe80::1", 443, "u:p@[fe80::1]:443", "/", "", "", "/", false, true},
    {"ClosingBracketInHost", "ws://a]b/", true, "ws", "", "", "a]b", "a]b", 0, "a]b", "/", "", "", "/", false, true},
    {"FragmentBeforeQuestionMark", "ws://h/p#f?x", true, "ws", "", "", "h", "h", 0, "h", "/p", "", "f?x", "/p#f?x", false, true},
    {"QueryAndFragment", "ws://h?q=1&r#f", true, "ws", "", "", "h", "h", 0, "h", "", "q=1&r", "f", "?q=1&r#f", false, true},
    {"EmptyFragment", "ws://h/#", true, "ws", "", "", "h", "h", 0, "h", "/", "", "", "/", false, true},
    {"CarriageReturnInPath", "ws://h/a\rb", true, "ws", "", "", "", "", 0, "", "//h/a\rb", "", "", "//h/a\rb", false, false},
    {"LineFeedInQuery", "ws://h/p?a\nb", true, "ws", "", "", "h", "h", 0, "h", "/p", "a\nb", "", "/p?a\nb", false, true},
    {"LineFeedInHost", "ws://h\nx/p", true, "ws", "", "", "h\nx", "h\nx", 0, "h\nx", "/p", "", "", "/p", false, true},
    {"ZeroByteInHost", "ws://h\0x/"s, true, "ws", "", "", "h\0x"s, "h\0x"s, 0, "h\0x"s, "/", "", "", "/", false, true},
    {"PortZero", "ws://h:0/", true, "ws", "", "", "h", "h", 0, "h", "/", "", "", "/", false, true},
    {"PortMax", "ws://h:65535", true, "ws", "", "", "h", "h", 65535, "h:65535", "", "", "", "", false, true},
    {"LeadingZeroPort", "ws://h:080/", true, "ws", "", "", "h", "h", 80, "h:80", "/", "", "", "/", false, true},
    {"SchemeWithPlusDotDash", "Git+SSH.x-y://h", true, "git+ssh.x-y", "", "", "h", "h", 0, "h", "", "", "", "", false, true},
    {"SchemeWithSpace", "w s://h", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"OnlySeparator", "://", false, "", "", "", "", "", 0, "", "", "", "", "", false, false},
    {"NoSchemeWithPath", "example.com/a?b#c", true, "", "", "", "example.com", "example.com", 0, "example.com", "/a", "b", "c", "/a?b#c", false, true},
    {"NoSchemeWithUser", "u:p@example.com:8", true, "", "u", "p", "example.com", "example.com", 8, "u:p@example.com:8", "", "", "", "", false, true},
    {"OpaqueAfterScheme", "mailto:x@y://z", true, "mailto", "", "", "", "", 0, "", "x@y://z", "", "", "x@y://z", false, false},
    {"SingleSlashAfterScheme", "ws:/p://x", true, "ws", "", "", "", "", 0, "", "/p://x", "", "", "/p://x", false, false},
    {"PercentEncoding", "ws://h/%20a?%3D#%23", true, "ws", "", "", "h", "h", 0, "h", "/%20a", "%3D", "%23", "/%20a?%3D#%23", false, true},
    {"NonAsciiHost", "ws://été/", true, "ws", "", "", "été", "été", 0, "été", "/", "", "", "/", false, true},
};

// Row names end up in the test names, so they must be unique and free of spaces and punctuation.
// The rows with a zero byte use the s literal suffix, since a plain literal would be cut at that
// byte when converted to std::string.
INSTANTIATE_TEST_SUITE_P(Cases, UriParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UriCase>& info) { return std::string(info.param.name); });

// Long text parses in stack and time linear in its length: each part may be the long one.
struct LongUriCase {
    const char* name;
    // The input is prefix, then the filler repeated, then suffix, so these two must place the
    // filler inside the part under test.
    std::string prefix;
    char filler;
    std::string suffix;
    // A pointer to a getter, which lets one test body measure a different part per row. Only const
    // getters returning a string by reference fit this type.
    const std::string& (Uri::*part)() const;
    size_t extra; // characters of the part beside the filler
};

void PrintTo(const LongUriCase& c, std::ostream* os) { *os << c.name; }

class UriParseLong : public ::testing::TestWithParam<LongUriCase> {};

// A parser that recursed once per character could run out of stack at this length, and one that
// rescanned the text would become noticeably slow.
TEST_P(UriParseLong, ParsesAHundredThousandCharacterPart) {
    const LongUriCase& c = GetParam();
    constexpr size_t kLength = 100000;
    const Uri uri = Uri::parse(c.prefix + std::string(kLength, c.filler) + c.suffix);
    ASSERT_TRUE(uri.isValid());
    // The inner parentheses are required because a call binds tighter than .*. Comparing sizes
    // keeps a failure message short, where comparing the text would print it all.
    EXPECT_EQ((uri.*c.part)().size(), kLength + c.extra);
}

// The extra counts follow from the splitting rules. Path adds 1 for its leading slash.
// PathWithLineBreak adds 5, because the line feed pushes the host into the path: //h/ is four
// characters and the line feed the fifth. Ipv6Literal adds 0 since getHostName leaves out the
// brackets.
const LongUriCase kLongCases[] = {
    {"Path", "http://127.0.0.1:8080/", 'a', "", &Uri::getPath, 1},
    {"PathWithLineBreak", "ws://h/", 'a', "\n", &Uri::getPath, 5},
    {"Query", "ws://h/?", 'q', "#f", &Uri::getQuery, 0},
    {"Fragment", "ws://h/#", 'f', "", &Uri::getFragment, 0},
    {"Host", "ws://", 'h', ":1/", &Uri::getHost, 0},
    {"UserName", "ws://", 'u', ":p@h/", &Uri::getUserName, 0},
    {"Ipv6Literal", "ws://[", ':', "]:1/", &Uri::getHostName, 0},
    {"HostWithoutScheme", "", 'h', ":80", &Uri::getHost, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, UriParseLong, ::testing::ValuesIn(kLongCases),
                         [](const ::testing::TestParamInfo<LongUriCase>& info) { return std::string(info.param.name); });

// A port of 100000 digits fits no integer type, so it has to be refused rather than wrap round to
// some valid number. The 9 MiB path is well formed and fails on length alone, which puts the bound
// somewhere between the long cases above and that size.
TEST(Uri, RefusesLongPortsAndTextBeyondTheLengthBound) {
    EXPECT_FALSE(Uri::parse("ws://h:" + std::string(100000, '1')).isValid());
    EXPECT_FALSE(Uri::parse("ws://h/" + std::string(9 * 1024 * 1024, 'a')).isValid());
}

// The sample text fills every part, so a field forgotten by the copy or by clear() has a value
// that could give it away.
TEST(Uri, CopiesAndClearsEveryField) {
    Uri uri = Uri::parse("wss://u:p@[::1]:9/a?b#c");
    // A real copy is needed here. With a reference, as the silenced check would suggest, clear()
    // would empty both names and the last expectation would fail.
    const Uri copy = uri; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.getAuthority(), "u:p@[::1]:9");
    uri.clear();
    EXPECT_FALSE(uri.isValid());
    EXPECT_EQ(uri.getAuthority(), "");
    EXPECT_EQ(uri.getPort(), 0);
    // Asked after clear() on purpose: it shows that the copy does not share its state with the
    // source.
    EXPECT_TRUE(copy.isSecure());
}

} // namespace
