/*
 * Checks the limits put on a single transfer: how many redirects it follows, which header lines it
 * refuses and how large a body it takes. Those tests add a job to a loop, wait for its Ending by
 * name and compare the curl code, error text and body. The last two groups need neither loop nor
 * server: they call the TransferDefaults setters and header::split directly.
 */
#include "TransferLoopFixture.h"

#include "shim/transfer/HeaderText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

using namespace transfer_test;

namespace {

// One chain length, asked of the server through the path, and the curl code it must end with. The
// name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct RedirectCase {
    const char* name;
    int redirects;
    CURLcode code;
};

class TransferLoopRedirectTest : public TransferLoopTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TransferLoopRedirectTest, TheSharedRedirectLimitHolds) {
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    loop.add(1, job("chain", "/redirect/" + std::to_string(GetParam().redirects)));
    const Ending* chain = endings.waitFor("chain");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->outcome.curlCode, GetParam().code) << chain->outcome.errorText;
    if (GetParam().code == CURLE_OK) {
        EXPECT_EQ(chain->body, "hello redirect");
    } else {
        // Looks for one word only, so the rest of the message may change.
        EXPECT_NE(chain->outcome.errorText.find("redirect"), std::string::npos) << chain->outcome.errorText;
    }
}

// The two sides of the limit: a chain of exactly kMaxRedirects arrives, and one redirect more
// fails the transfer.
INSTANTIATE_TEST_SUITE_P(
    Limit, TransferLoopRedirectTest,
    ::testing::Values(RedirectCase{"AtTheLimit", int(shim::TransferDefaults::kMaxRedirects), CURLE_OK},
                      RedirectCase{"OnePast", int(shim::TransferDefaults::kMaxRedirects) + 1, CURLE_TOO_MANY_REDIRECTS}),
    [](const auto& info) { return std::string(info.param.name); });

// The line is a std::string because one case carries a NUL inside it, where a C string would end.
struct UnsafeHeader {
    const char* name;
    std::string line;
};

// GoogleTest finds this by argument type and prints the case's name, not the raw line with its
// control characters.
void PrintTo(const UnsafeHeader& header, std::ostream* out) { *out << header.name; }

class TransferLoopHeaderTest : public TransferLoopTest, public ::testing::WithParamInterface<UnsafeHeader> {};

TEST_P(TransferLoopHeaderTest, ALineWithCRLFOrNULNeverGoesOut) {
    // The server is shared by the suite and may already have logged requests, so the test compares
    // sizes and does not expect an empty log.
    const size_t before = s_server->log().size();
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    // The good line comes first: one bad line is enough to refuse the whole job.
    loop.add(1, job("unsafe", "/hello/unsafe", {"X-Fine: yes", GetParam().line}));
    const Ending* unsafe = endings.waitFor("unsafe");
    ASSERT_NE(unsafe, nullptr);
    EXPECT_EQ(unsafe->end, End::Refused);
    EXPECT_EQ(unsafe->outcome.curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_NE(unsafe->outcome.errorText.find("\"X-Bad\" holds a line break or NUL"), std::string::npos)
        << unsafe->outcome.errorText;
    // No connection was made for it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s_server->log().size(), before);
}

// The Nul case gives its length, 10, because a string built from the literal alone would stop at
// the NUL and leave the harmless "X-Bad: a".
INSTANTIATE_TEST_SUITE_P(Refusal, TransferLoopHeaderTest,
                         ::testing::Values(UnsafeHeader{"CarriageReturn", "X-Bad: a\rInjected: 1"},
                                           UnsafeHeader{"LineFeed", "X-Bad: a\nInjected: 1"},
                                           UnsafeHeader{"CRLF", "X-Bad: a\r\nInjected: 1"},
                                           UnsafeHeader{"Nul", std::string("X-Bad: a\0b", 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferLoopTest, ABodyOverItsBoundFailsTheTransferWithTheReason) {
    shim::TransferLoop loop(shim::TransferLoop::Options{});
    loop.add(1, std::make_unique<ProbeJob>("bounded", s_server->url("/hello/bounded"), &endings,
                                           std::vector<std::string>{}, shim::TransferDefaults().withBodyLimit(5)));
    // "hello fits" is exactly 10 bytes, so a body that reaches its bound still passes.
    loop.add(2, std::make_unique<ProbeJob>("fits", s_server->url("/hello/fits"), &endings,
                                           std::vector<std::string>{}, shim::TransferDefaults().withBodyLimit(10)));
    const Ending* bounded = endings.waitFor("bounded");
    ASSERT_NE(bounded, nullptr);
    EXPECT_EQ(bounded->outcome.curlCode, CURLE_WRITE_ERROR);
    EXPECT_EQ(bounded->outcome.errorText, "reply body over 5 bytes");
    // The status line came before the body was cut off, so the status is kept beside the write
    // error.
    EXPECT_EQ(bounded->outcome.httpStatus, 200);
    const Ending* fits = endings.waitFor("fits");
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->outcome.curlCode, CURLE_OK);
    EXPECT_EQ(fits->body, "hello fits");
}

TEST(TransferDefaults, EachSetterKeepsTheStricterBound) {
    shim::TransferDefaults defaults;
    EXPECT_EQ(defaults.maxRedirects(), shim::TransferDefaults::kMaxRedirects);
    EXPECT_EQ(defaults.idleLimit(), 0ms);
    EXPECT_EQ(defaults.bodyLimit(), 0u);
    // Zero stands for no limit and does not lift one already set: 500, 2000, 0 leaves 500 ms, and
    // 1024, 4096, 0 below leaves 1024 bytes.
    defaults.withIdleLimit(500ms).withIdleLimit(2000ms).withIdleLimit(0ms);
    defaults.withBodyLimit(1024).withBodyLimit(4096).withBodyLimit(0);
    EXPECT_EQ(defaults.idleLimit(), 500ms);
    EXPECT_EQ(defaults.bodyLimit(), 1024u);
    EXPECT_EQ(defaults.withoutRedirects().maxRedirects(), 0);
}

// The field and value are compared only when splits is true; for a line that doesn't split they
// are left empty.
struct HeaderLineCase {
    const char* name;
    std::string line;
    bool splits;
    std::string field;
    std::string value;
};

void PrintTo(const HeaderLineCase& c, std::ostream* out) { *out << c.name; }

class HeaderTextTest : public ::testing::TestWithParam<HeaderLineCase> {};

TEST_P(HeaderTextTest, SplitsIntoALowerCaseNameAndATrimmedValue) {
    std::string field;
    std::string value;
    ASSERT_EQ(shim::header::split(GetParam().line, &field, &value), GetParam().splits);
    if (GetParam().splits) {
        EXPECT_EQ(field, GetParam().field);
        EXPECT_EQ(value, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderTextTest,
    ::testing::Values(HeaderLineCase{"Plain", "Content-Type: text/plain", true, "content-type", "text/plain"},
                      HeaderLineCase{"ReceivedWithItsLineEnd", "ETag: \"x\" \t\r\n", true, "etag", "\"x\""},
                      HeaderLineCase{"EmptyValue", "X-Empty:", true, "x-empty", ""},
                      HeaderLineCase{"ColonInValue", "Location: http://a/b", true, "location", "http://a/b"},
                      HeaderLineCase{"NoName", ": value", false, "", ""},
                      HeaderLineCase{"NoColon", "HTTP/1.1 200 OK", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
