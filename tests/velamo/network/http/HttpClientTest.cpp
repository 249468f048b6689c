/*
 * Tests the HTTP client end to end against local servers: nginx for files, redirects and TLS, a
 * Node server for echoes and delays, and a stalling server for unusual replies and for watching
 * connections. The first two start once for a suite, the third in each test that needs it. Most
 * tests pass the harness a function that adjusts the request and get the finished answer back.
 * Those that cancel, count references or send several requests build them by hand, and must then
 * pump the harness for the callbacks to arrive.
 */
#include "HttpTestSupport.h"
#include "NginxServer.h"
#include "NodeServer.h"
#include "StallingServer.h"

#include "network/HttpAsynConnection-apple.h"
#include "network/HttpClient.h"
#include "shim/foundation/Bundle.h"
#include "shim/transfer/TransferDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

using velamo::network::HttpClient;
using velamo::network::HttpRequest;
using Type = velamo::network::HttpRequest::Type;
using namespace velamo_test;
using namespace velamo_test::http;

namespace {

const char kHello[] = "hello from nginx\n";

// The standard fixes the sequence of mt19937, so one seed gives the same bytes on each run. Only
// the low byte of each number is kept.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// The curl CLI's bytes for a URL.
std::string curlCli(const std::string& url, const std::string& options = "") {
    // With --compressed curl decodes the reply, so its output can be compared with the client's
    // decoded body. If the pipe cannot be opened the result is empty.
    std::string bytes;
    FILE* pipe = popen(("curl -s --compressed " + options + " '" + url + "'").c_str(), "r");
    char buffer[65536];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes.append(buffer, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return bytes;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, the parameterized ones included, so the
    // teardown has to clear both pointers before the next start.
    static void SetUpTestSuite() {
        NginxServer::Options options;
        options.tls = true;
        // start() gives null when the server could not be started. After release() the raw pointer
        // belongs to the suite until its teardown.
        s_nginx = NginxServer::start(options).release();
        s_node = NodeServer::start("tests/servers/http-timing/server.js").release();
        if (s_nginx != nullptr) {
            s_nginx->writeFile("hello.txt", kHello);
            s_nginx->writeFile("words.txt", std::string(20000, 'w'));
            s_nginx->writeFile("random.bin", randomBytes(3 << 20, 7));
            // The bundle holds the CAs as the callers name them: "ca.pem" is the resource "ca.der".
            std::rename(s_nginx->wrongCaDer().c_str(), (s_nginx->directory() + "/wrong.der").c_str());
            shim::Bundle::setMainBundlePath(s_nginx->directory());
        }
    }
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_node;
        s_nginx = nullptr;
        s_node = nullptr;
    }
    void SetUp() override {
        // A machine without these servers skips the tests instead of failing them.
        if (s_nginx == nullptr || s_node == nullptr) {
            GTEST_SKIP() << "nginx or node could not start";
        }
    }

    static NginxServer* s_nginx;
    static NodeServer* s_node;
    ClientHarness harness;
};

NginxServer* HttpClientTest::s_nginx = nullptr;
NodeServer* HttpClientTest::s_node = nullptr;

TEST_F(HttpClientTest, TwoHeaderFieldsGiveStatusLineAndOneLinePerFieldWithoutFinalNewline) {
    // The reply's CRLF line ends become single newlines, and the empty line that closes the head
    // leaves nothing behind.
    const Answer a = harness.exchange(Type::GET, s_node->url("/two-headers"));
    ASSERT_TRUE(a.succeed) << a.error;
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.header, "HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 5");
    EXPECT_EQ(a.body, "hello");
}

struct Exchange {
    const char* name;
    Type type;
    const char* path;
    int64_t code;
    const char* body;        // null: not checked
    const char* headerHas;   // a text the header must hold
};

// Makes gtest print the row's name instead of the bytes of the struct.
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

class HttpClientExchangeTest : public HttpClientTest, public ::testing::WithParamInterface<Exchange> {};

TEST_P(HttpClientExchangeTest, CompletesWithFinalHeadAndBody) {
    const Exchange& e = GetParam();
    const Answer a = harness.exchange(e.type, s_nginx->url(e.path), [](HttpRequest* r) {
        // Each row sets this body, the GET and HEAD rows too, though only a POST sends it. The
        // size leaves out the closing NUL.
        const char body[] = "field=value";
        r->setRequestData(body, sizeof body - 1);
    });
    ASSERT_TRUE(a.arrived);
    EXPECT_TRUE(a.succeed) << a.error;
    EXPECT_EQ(a.code, e.code);
    if (e.body != nullptr) {
        EXPECT_EQ(a.body, e.body);
    }
    EXPECT_NE(a.header.find(e.headerHas), std::string::npos) << a.header;
    // Only one head, whatever came before the final one.
    EXPECT_EQ(a.header.find("HTTP/1.1"), 0u);
    EXPECT_EQ(a.header.find("HTTP/1.1", 1), std::string::npos) << a.header;
    // A Location field belongs to a redirect reply, so finding one would mean that its head had
    // been mixed into the final one.
    EXPECT_EQ(a.header.find("Location:"), std::string::npos) << a.header;
    EXPECT_NE(a.header.back(), '\n');
}

// The 404 row counts as succeeded: the flag says that a reply came in whole, not what its status
// was. Its body is the server's own error page and is not compared. In the gzip row the head still
// names the encoding, although the body is already decoded.
INSTANTIATE_TEST_SUITE_P(
    Nginx, HttpClientExchangeTest,
    ::testing::Values(Exchange{"Get", Type::GET, "/hello.txt", 200, kHello, "HTTP/1.1 200 OK\n"},
                      Exchange{"HeadHasNoBody", Type::HEAD, "/hello.txt", 200, "", "Content-Type: text/plain"},
                      Exchange{"NotFoundIsACompletedExchange", Type::GET, "/missing", 404, nullptr,
                               "HTTP/1.1 404 Not Found\n"},
                      Exchange{"Redirect301IsFollowed", Type::GET, "/redirect301", 200, kHello, "Content-Type: text/plain"},
                      Exchange{"Redirect302IsFollowed", Type::GET, "/redirect302", 200, kHello, "Content-Type: text/plain"},
                      // A static file refuses POST: the 200 shows the redirect was followed with GET.
                      Exchange{"PostThen302FollowsWithGet", Type::POST, "/redirect302", 200, kHello, "HTTP/1.1 200 OK"},
                      Exchange{"GzipArrivesDecoded", Type::GET, "/hello.txt", 200, kHello, "Content-Encoding: gzip"}),
    [](const ::testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, LargePostWithExpectContinueShowsOnlyTheFinalHead) {
    const std::string body = randomBytes(2 << 20, 11);
    // The Expect field asks the server for an interim 100 reply before the 2 MiB body is sent.
    // That reply has a head of its own, which must not show in the result.
    const Answer a = harness.exchange(Type::POST, s_node->url("/echo"), [&](HttpRequest* r) {
        r->setRequestData(body.data(), body.size());
        r->setHeaders({"Expect: 100-continue"});
    });
    ASSERT_TRUE(a.succeed) << a.error;
    EXPECT_EQ(a.header.find("HTTP/1.1 200 OK\n"), 0u) << a.header;
    EXPECT_EQ(a.header.find("100"), std::string::npos) << a.header;
    // The echo route answers with the hash of what it received, so the whole upload is checked
    // without sending it back.
    EXPECT_NE(a.body.find("\"sha256\":\"" + sha256Hex(body) + "\""), std::string::npos) << a.body;
}

TEST_F(HttpClientTest, BodyIsSentOnlyWithPostAndPut) {
    // All three requests are given the same three bytes, and the echo shows a length of 3 for PUT
    // and of 0 for the other two.
    for (Type type : {Type::GET, Type::PUT, Type::DELETE}) {
        const Answer a = harness.exchange(type, s_node->url("/echo"), [](HttpRequest* r) { r->setRequestData("abc", 3); });
        ASSERT_TRUE(a.succeed) << a.error;
        EXPECT_NE(a.body.find(type == Type::PUT ? "\"length\":3" : "\"length\":0"), std::string::npos) << a.body;
    }
}

TEST_F(HttpClientTest, HeaderValueIsSplitAtTheFirstColonOnly) {
    // The value has two colons of its own, after http and before the port, and must arrive whole.
    const Answer a = harness.exchange(Type::GET, s_node->url("/echo"),
                                      [](HttpRequest* r) { r->setHeaders({"X-Link: http://a.b:8/c"}); });
    EXPECT_NE(a.body.find("\"X-Link\",\"http://a.b:8/c\""), std::string::npos) << a.body;
}

TEST_F(HttpClientTest, ResponseBytesEqualTheCurlCli) {
    for (const char* path : {"/random.bin", "/words.txt"}) {
        const Answer a = harness.exchange(Type::GET, s_nginx->url(path));
        ASSERT_TRUE(a.succeed) << a.error;
        // Comparing hashes keeps a failure message short, where the bodies themselves run to 3
        // MiB.
        EXPECT_EQ(sha256Hex(a.body), sha256Hex(curlCli(s_nginx->url(path)))) << path;
    }
}

TEST_F(HttpClientTest, ClosedPortFailsWithCodeMinusOneAndAText) {
    // The port was free a moment ago and nothing listens on it, so the connection is refused. With
    // no status line received the code stays -1.
    const Answer a = harness.exchange(Type::GET, "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/");
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.succeed);
    EXPECT_EQ(a.code, -1);
    EXPECT_FALSE(a.error.empty());
}

TEST_F(HttpClientTest, RequestWithoutMethodFailsWithoutTextAndStillCallsBack) {
    const Answer a = harness.exchange(Type::UNKNOWN, s_nginx->url("/hello.txt"));
    // A request that cannot be sent must still come back, or its caller would wait for ever.
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.succeed);
    EXPECT_EQ(a.code, -1);
    EXPECT_EQ(a.error, "");
}

TEST_F(HttpClientTest, SchemesOtherThanHttpAreRefused) {
    // This file is common on Linux systems, so the empty body points to a refused scheme and not
    // to a missing file.
    const Answer a = harness.exchange(Type::GET, "file:///etc/hostname");
    EXPECT_FALSE(a.succeed);
    EXPECT_EQ(a.body, "");
}

TEST_F(HttpClientTest, IdleTimeoutFailsTheTransfer) {
    // The server is silent for 6 seconds and the limit is 1, so a client that ignored the limit
    // would get its reply.
    const Answer a = harness.exchange(Type::GET, s_node->url("/silent?ms=6000"), [](HttpRequest* r) { r->setTimeout(1); });
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.succeed);
    EXPECT_EQ(a.code, -1);
}

// 20,000 bytes at once, then silence: the limit counts from the last byte, not from a speed averaged
// over seconds (which fired at ~7.5 s here).
TEST_F(HttpClientTest, IdleTimeoutAfterABurstCountsFromTheLastByte) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const Answer a = harness.exchange(Type::GET, stalling->url("/burst/20000"), [](HttpRequest* r) { r->setTimeout(2); });
    const long waited =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.succeed);
    EXPECT_EQ(a.code, -1);
    // The clock starts before the request is sent, so no correct time-out can come earlier than
    // 2000 ms on it.
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 3000) << "ms: the error came a second or more after the time-out";
}

// The limit every transfer path shares: a chain at the limit is followed, one more redirect fails.
TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheSharedLimit) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    const long limit = shim::TransferDefaults::kMaxRedirects;
    // The number in the path is the length of the redirect chain before the final body.
    const Answer at = harness.exchange(Type::GET, stalling->url("/redirect/" + std::to_string(limit)), [](HttpRequest*) {});
    EXPECT_TRUE(at.succeed) << at.error;
    EXPECT_EQ(at.body, "hello redirect");
    const Answer past =
        harness.exchange(Type::GET, stalling->url("/redirect/" + std::to_string(limit + 1)), [](HttpRequest*) {});
    ASSERT_TRUE(past.arrived);
    EXPECT_FALSE(past.succeed);
    EXPECT_NE(past.error.find("redirect"), std::string::npos) << past.error;
}

TEST_F(HttpClientTest, AHeaderWithALineBreakOrNulFailsTheRequestUnsent) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    // The start-up probe's connection is in the log already.
    const size_t before = stalling->log().size();
    // The NUL case needs its length spelled out, as a plain literal would end at the NUL: "X-Bad:
    // a" is 8 characters, and the NUL and the b make 10. The last case has its line break at the
    // very end, where trimming the value could hide it.
    for (const std::string& bad : {std::string("X-Bad: a\r\nInjected: 1"), std::string("X-Bad: a\nb"),
                                   std::string("X-Bad: a\0b", 10), std::string("X-Bad: \r\n")}) {
        // A good field goes first, which shows that one bad field stops the whole request.
        const Answer a = harness.exchange(Type::GET, stalling->url("/hello/unsafe"),
                                          [&](HttpRequest* r) { r->setHeaders({"X-Fine: yes", bad}); });
        ASSERT_TRUE(a.arrived);
        EXPECT_FALSE(a.succeed);
        EXPECT_EQ(a.code, -1);
        EXPECT_EQ(a.error, "request header \"X-Bad\" holds a line break or NUL");
    }
    // An unchanged log means that none of the four requests reached the server.
    EXPECT_EQ(stalling->log().size(), before);
}

// Fields of one name join the first in its place and spelling, in the order they came.
TEST_F(HttpClientTest, RepeatedFieldNamesJoinTheFirstInPlaceAndSpelling) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    const Answer a = harness.exchange(Type::GET, stalling->url("/repeated"));
    ASSERT_TRUE(a.succeed) << a.error;
    // The joined values are parted by a comma and a space, Set-Cookie included, and Content-Length
    // keeps its place after them.
    EXPECT_EQ(a.header, "HTTP/1.1 200 OK\nSet-Cookie: a=1, b=2\nX-One: 1, 2, 3\nContent-Length: 2");
}

// A head of many fields is merged in linear time and bounded: past the bound the request fails at
// once, and the transfer thread serves the next request as usual.
TEST_F(HttpClientTest, AHeadPastTheFieldBoundFailsQuickly) {
    using velamo::network::HttpAsynConnection;
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    // The route adds Content-Length to the N fields it is asked for.
    const size_t atBound = HttpAsynConnection::Limits::kMaxFields - 1;
    const Answer at = harness.exchange(Type::GET, stalling->url("/fields/" + std::to_string(atBound)));
    ASSERT_TRUE(at.succeed) << at.error;
    // The fields are numbered from 0, so the last one is atBound - 1. Finding it shows that the
    // head was not cut short.
    EXPECT_NE(at.header.find("\nX-Field-" + std::to_string(atBound - 1) + ": v\n"), std::string::npos);
    // Asking for atBound + 1 fields gives kMaxFields + 1 with Content-Length, the smallest head
    // that must fail. The 30000 show that a far larger one fails just as quickly.
    for (size_t count : {atBound + 1, size_t(30000)}) {
        const auto start = std::chrono::steady_clock::now();
        const Answer past = harness.exchange(Type::GET, stalling->url("/fields/" + std::to_string(count)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << count;
        ASSERT_TRUE(past.arrived);
        EXPECT_FALSE(past.succeed) << count;
        EXPECT_EQ(past.code, -1);
        EXPECT_EQ(past.error, "reply head over " + std::to_string(HttpAsynConnection::Limits::kMaxFields) + " fields");
        // None of the fields read before the bound was met are handed over.
        EXPECT_EQ(past.header, "");
    }
    const Answer next = harness.exchange(Type::GET, stalling->url("/hello/next"));
    EXPECT_TRUE(next.succeed) << next.error;
    EXPECT_EQ(next.body, "hello next");
}

// A cancelled transfer closes its socket at once, though the peer keeps it busy for ever, and its
// response still comes back (failed) so its references are given up.
TEST_F(HttpClientTest, CancelClosesTheSocketOfARunningTransfer) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    Answer answer;
    auto* request = new HttpRequest();
    request->setRequestType(Type::GET);
    request->setUrl(stalling->url("/drip"));
    ClientHarness::answerInto(request, &answer);
    HttpClient::getInstance()->sendImmediate(request);
    // Waits until the server has the request, so that a running transfer is cancelled and not one
    // still in the queue.
    ASSERT_TRUE(harness.pumpUntil([&] { return stalling->received("/drip"); }));
    // The condition never holds, so this simply pumps for the given time and lets data flow before
    // the cancel.
    harness.pumpUntil([] { return false; }, 1);
    HttpClient::getInstance()->cancel(request);
    // The client and the response hold references of their own, so the test can give up its own
    // before the answer arrives.
    request->release();
    ASSERT_TRUE(harness.pumpUntil([&] { return answer.arrived; }, 5));
    EXPECT_FALSE(answer.succeed);
    // closedAfter() stays negative until the server has seen the connection close, which may be a
    // little after the answer.
    EXPECT_TRUE(StallingServer::waitFor([&] { return stalling->closedAfter("/drip") >= 0; }, std::chrono::seconds(2)));
    EXPECT_EQ(stalling->openConnections(), 0);
}

// Many requests at once to one host share a few connections, as in a browser: the rest wait their
// turn instead of taking a file descriptor each.
TEST_F(HttpClientTest, ParallelRequestsToOneHostShareAtMostSixConnections) {
    const auto stalling = StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    constexpr int kRequests = 40;
    // The vector has its full size before the addresses of its elements are handed out. Growing it
    // afterwards could move them away from under the callbacks.
    std::vector<Answer> answers(kRequests);
    for (Answer& answer : answers) {
        auto* request = new HttpRequest();
        request->setRequestType(Type::GET);
        request->setUrl(stalling->url("/late/x"));
        ClientHarness::answerInto(request, &answer);
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    }
    int mostOpen = 0;
    ASSERT_TRUE(harness.pumpUntil([&] {
        // Sampled once per round, so a short peak can be missed, but the number is never higher
        // than what was open.
        mostOpen = std::max(mostOpen, stalling->openConnections());
        return std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.arrived; });
    }, 30));
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.succeed; }));
    // Without this lower bound a client that sent one request after another would pass as well.
    EXPECT_GE(mostOpen, 2);
    EXPECT_LE(mostOpen, 6);
}

TEST_F(HttpClientTest, SendRoadCarriesRequestsInOrder) {
    std::vector<std::string> order;
    std::vector<HttpRequest*> requests;
    // The slow request goes first. If the two ran side by side, /hello.txt would overtake the 300
    // ms of silence and the order would be reversed.
    for (const char* path : {"/silent?ms=300", "/hello.txt"}) {
        auto* r = new HttpRequest();
        r->setRequestType(Type::GET);
        // The first letter after the slash picks the server: s for the Node route, anything else
        // for nginx.
        r->setUrl(std::string(path)[1] == 's' ? s_node->url(path) : s_nginx->url(path));
        r->setResponseCallback([&order, path](HttpClient*, velamo::network::HttpResponse*) { order.push_back(path); });
        HttpClient::getInstance()->send(r);
        r->release();
    }
    ASSERT_TRUE(harness.pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"/silent?ms=300", "/hello.txt"}));
}

TEST_F(HttpClientTest, EmptiedCallbackIsNotCalledAndReferencesAreGivenBack) {
    Answer a;
    auto* request = new HttpRequest();
    request->setRequestType(Type::GET);
    request->setUrl(s_nginx->url("/hello.txt"));
    ClientHarness::answerInto(request, &a);
    HttpClient::getInstance()->sendImmediate(request);
    EXPECT_EQ(request->getReferenceCount(), 3u); // the caller, the client, the response
    // Emptied after sending and before any pumping, so the client finds no callback when it comes
    // to deliver the response.
    request->setResponseCallback(nullptr);
    // A count of 1 means that the client and the response have let go and only the test's own
    // reference is left.
    ASSERT_TRUE(harness.pumpUntil([&] { return request->getReferenceCount() == 1; }));
    EXPECT_FALSE(a.arrived);
    request->release();
}

struct Trust {
    const char* name;
    const char* host;
    const char* caFile; // as callers name it; the bundle holds the DER resource
    bool connects;
};

// Makes gtest print the row's name instead of the bytes of the struct.
void PrintTo(const Trust& t, std::ostream* os) { *os << t.name; }

class HttpClientTrustTest : public HttpClientTest, public ::testing::WithParamInterface<Trust> {};

TEST_P(HttpClientTrustTest, ServerIsCheckedAgainstTheRequestsOwnCa) {
    const Trust& t = GetParam();
    const Answer a = harness.exchange(Type::GET, s_nginx->tlsUrl(t.host, "/hello.txt"),
                                      [&](HttpRequest* r) { r->setSSLVerification(t.caFile); });
    ASSERT_TRUE(a.arrived);
    EXPECT_EQ(a.succeed, t.connects) << a.error;
    // A failed handshake ends the exchange before any of the body is sent.
    EXPECT_EQ(a.body, t.connects ? kHello : "");
}

INSTANTIATE_TEST_SUITE_P(
    Tls, HttpClientTrustTest,
    ::testing::Values(Trust{"RightCaConnects", "localhost", "ca.pem", true},
                      Trust{"RightCaWithoutExtensionConnects", "localhost", "ca", true},
                      Trust{"WrongCaFails", "localhost", "wrong.crt", false},
                      Trust{"RightCaWrongHostNameFails", "127.0.0.1", "ca.pem", false},
                      Trust{"MissingCaResourceFails", "localhost", "absent.pem", false},
                      Trust{"SystemRootsDoNotKnowTheTestCa", "localhost", "", false}),
    [](const ::testing::TestParamInfo<Trust>& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, CaOfOneRequestOrOfTheClientReachesNoOtherRequest) {
    // This request has to succeed first: only then could a kept connection or a remembered CA
    // wrongly help the next one.
    ASSERT_TRUE(harness.exchange(Type::GET, s_nginx->tlsUrl("localhost", "/hello.txt"),
                                 [](HttpRequest* r) { r->setSSLVerification("ca.pem"); })
                    .succeed);
    // The client's own CA is set as well, yet the next request names none and must still fail.
    HttpClient::getInstance()->setSSLVerification("ca.pem");
    const Answer next = harness.exchange(Type::GET, s_nginx->tlsUrl("localhost", "/hello.txt"));
    // The client is one shared object, so its setting is emptied before the check to keep it out
    // of later tests.
    HttpClient::getInstance()->setSSLVerification("");
    EXPECT_FALSE(next.succeed);
}

} // namespace
