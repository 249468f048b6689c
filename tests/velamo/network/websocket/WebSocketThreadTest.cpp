/*
 * Runs WebSocket against peer servers, with the test thread standing in for the main loop. A test
 * opens a connection, updates the scheduler until the recorded events or the socket's state meet a
 * condition, and then compares the order, bytes and codes of what arrived. Notifications reach the
 * delegate through the scheduler, so nothing is recorded unless the test pumps it. What the peer
 * saw of a finished connection is asked of the same server over a later connection, which needs
 * the earlier one to have ended first.
 */
#include "PeerServer.h"
#include "shim/foundation/Bundle.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/network/HttpClient.h"
#include "velamo/network/WebSocket.h"
#include "base/EngineScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo::network::WebSocket;
using velamo_test::PeerServer;

// Records every notification as text, in order; messages keep their bytes.
class Recorder : public WebSocket::Delegate {
public:
    // The subprotocol is joined to the event, so a connection without one records exactly "open:".
    void onOpen(WebSocket* ws) override { events.push_back("open:" + ws->getProtocol()); }
    // The hook runs last, so it already sees the message counted: messages.size() is 3 inside the
    // hook of the third message.
    void onMessage(WebSocket* /*ws*/, const WebSocket::Data& data) override {
        // Built from pointer and length, not as a C string, so zeros inside a message and the
        // counted terminator of a text survive for comparison.
        messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
        binary.push_back(data.isBinary);
        events.push_back(data.isBinary ? "binary" : "text");
        if (onMessageHook) {
            onMessageHook();
        }
    }
    // The event is stored before the hook runs, and the socket is not touched afterwards, because
    // the hook may give up its last reference.
    void onClose(WebSocket* /*ws*/) override {
        events.push_back("close");
        if (onCloseHook) {
            onCloseHook();
        }
    }
    void onError(WebSocket* /*ws*/, const WebSocket::ErrorCode& code) override {
        events.push_back("error:" + std::to_string(static_cast<int>(code)));
    }
    // Looks at the last event alone, so an event recorded after the close would make this false
    // again.
    bool closed() const { return !events.empty() && events.back() == "close"; }

    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::vector<bool> binary;
    std::function<void()> onMessageHook;
    std::function<void()> onCloseHook;
};

// Gives the reference from `new` back through release() in place of delete, as the socket is
// reference-counted.
struct RefReleaser {
    void operator()(WebSocket* ws) const { ws->release(); }
};
using WebSocketPtr = std::unique_ptr<WebSocket, RefReleaser>;

class WebSocketTest : public ::testing::Test {
protected:
    // The attached scheduler is the one pumpUntil updates. The bundle path points at the TLS
    // fixtures so that a CA given by bare file name is looked up there.
    void SetUp() override {
        velamo::EngineScheduler::attach(scheduler);
        shim::Bundle::setMainBundlePath(velamo_test::fixturePath("network/tls/"));
    }
    // Sockets held by a test body are already released here, since its locals are destroyed before
    // TearDown runs.
    void TearDown() override { velamo::EngineScheduler::detach(); }

    // Sockets opened here all report to the shared `recorder`; a test that must tell two
    // connections apart gives the other one a Recorder of its own. The check is an EXPECT because
    // a fatal ASSERT cannot be used in a function that returns a value.
    WebSocketPtr open(const std::string& url, const std::vector<std::string>* protocols = nullptr,
                      const std::string& ca = "") {
        WebSocketPtr ws(new WebSocket());
        EXPECT_TRUE(ws->init(recorder, url, protocols, ca));
        return ws;
    }
    // Updates the scheduler as the main loop does until `done` holds (false after a hang guard).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds wait = std::chrono::seconds(30)) {
        const auto limit = std::chrono::steady_clock::now() + wait;
        // The condition is tested before the first update, so one that already holds returns true
        // without delivering anything more.
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            // Each pass tells the scheduler that 1/60 s went by although the loop sleeps about 1
            // ms, so the hang guard is measured on the steady clock and not in scheduler time.
            scheduler->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool pumpUntilClosed() { return pumpUntil([this] { return recorder.closed(); }); }
    // The first message a fresh connection to `path` receives ("" when it closes first).
    std::string firstMessageFrom(const PeerServer& server, const std::string& path) {
        // A separate recorder keeps the probe's events out of `recorder`. It is declared before
        // the socket and so outlives it.
        Recorder probe;
        WebSocketPtr ws(new WebSocket());
        EXPECT_TRUE(ws->init(probe, server.url("ws", path)));
        EXPECT_TRUE(pumpUntil([&] { return !probe.messages.empty() || probe.closed(); }));
        // c_str() cuts at the first zero and so drops the terminator counted in a text: the two
        // bytes "0\0" come back as "0".
        return probe.messages.empty() ? std::string() : std::string(probe.messages[0].c_str());
    }
    // Stops on a close as well, so a lost connection ends the wait at once without running into
    // the hang guard; true means that either has happened.
    bool pumpUntilMessages(size_t count) { return pumpUntil([&] { return recorder.messages.size() >= count || recorder.closed(); }); }

    std::shared_ptr<velamo::Scheduler> scheduler = std::make_shared<velamo::Scheduler>();
    Recorder recorder;
};

TEST_F(WebSocketTest, EchoesTextAndBinaryWithTheirLengthsAndEmbeddedZeros) {
    PeerServer server("websocket", {});
    ASSERT_NE(server.port(), 0);
    WebSocketPtr ws = open(server.url("ws", "/echo"));
    ASSERT_TRUE(pumpUntil([&] { return ws->getReadyState() == WebSocket::ReadyState::OPEN && !recorder.events.empty(); }));
    // The explicit length keeps the zero and the "b" after it; without it the string would end at
    // "a".
    const std::string withZero("a\0b", 3);
    const unsigned char bytes[] = {0, 255, 7};
    // The string overload sends text and the pointer overload binary; each kind is also sent
    // empty.
    ws->send("abc");
    ws->send(std::string());
    ws->send(withZero);
    ws->send(bytes, sizeof bytes);
    ws->send(bytes, 0);
    ASSERT_TRUE(pumpUntilMessages(5));
    // Text arrives with its terminating zero counted in the length.
    EXPECT_EQ(recorder.messages[0], std::string("abc\0", 4));
    EXPECT_EQ(recorder.messages[1], std::string("\0", 1));
    EXPECT_EQ(recorder.messages[2], std::string("a\0b\0", 4));
    EXPECT_EQ(recorder.messages[3], std::string(reinterpret_cast<const char*>(bytes), 3));
    // An empty binary message stays at length 0, while the empty text above has length 1 for its
    // terminator.
    EXPECT_EQ(recorder.messages[4], std::string());
    EXPECT_EQ(recorder.binary, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_EQ(recorder.events.front(), "open:");
}

TEST_F(WebSocketTest, CarriesSixteenMebibytesBothWays) {
    PeerServer server("websocket", {});
    WebSocketPtr ws = open(server.url("ws", "/echo"));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
    std::string big(16 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // i * 31 alone repeats every 256 bytes, so the block number is added to show swapped or
        // repeated blocks: bytes 0 and 256 are both 0, but byte 8192 is 1.
        big[i] = static_cast<char>(i * 31 + (i >> 13));
    }
    ws->send(reinterpret_cast<const unsigned char*>(big.data()), static_cast<unsigned>(big.size()));
    ASSERT_TRUE(pumpUntilMessages(1));
    ASSERT_EQ(recorder.messages.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 16 MiB.
    EXPECT_TRUE(recorder.messages[0] == big);
}

TEST_F(WebSocketTest, ReportsTheSubprotocolTheServerSelected) {
    PeerServer server("websocket", {});
    const std::vector<std::string> protocols = {"chat.v2", "chat.v1"};
    WebSocketPtr ws = open(server.url("ws", "/protocol"), &protocols);
    // Read before the first pump, while no answer has been delivered: the offered names must not
    // show up as the selected one.
    EXPECT_EQ(ws->getProtocol(), "");
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events.front(), "open:chat.v2");
}

TEST_F(WebSocketTest, RefusedUpgradeGivesErrorThenCloseWithoutOpen) {
    PeerServer server("websocket", {});
    WebSocketPtr ws = open(server.url("ws", "/forbidden"));
    ASSERT_TRUE(pumpUntilClosed());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error:2", "close"}));
    EXPECT_EQ(ws->getReadyState(), WebSocket::ReadyState::CLOSED);
}

// init accepts these URLs and returns true; their failure comes later as notifications, unlike the
// malformed text that init itself refuses.
TEST_F(WebSocketTest, ConnectionRefusedAndUnsupportedSchemeFailAfterTheCall) {
    for (const std::string url : {"ws://127.0.0.1:1/", "12", "http://127.0.0.1:1/"}) {
        Recorder fresh;
        WebSocketPtr ws(new WebSocket());
        ASSERT_TRUE(ws->init(fresh, url));
        EXPECT_TRUE(fresh.events.empty()) << "nothing is delivered inside the call";
        ASSERT_TRUE(pumpUntil([&] { return fresh.closed(); })) << url;
        EXPECT_EQ(fresh.events, (std::vector<std::string>{"error:2", "close"})) << url;
    }
}

TEST_F(WebSocketTest, InitRefusesEmptyAndNonUrlText) {
    for (const std::string url : {"", "ws://a b/", "ws://host/\x01"}) {
        WebSocket ws;
        EXPECT_FALSE(ws.init(recorder, url)) << url;
        EXPECT_EQ(ws.getReadyState(), WebSocket::ReadyState::CONNECTING);
        // A refused init leaves no delegate behind, and the two calls below must be harmless on a
        // socket that never connected.
        EXPECT_EQ(ws.getDelegate(), nullptr);
        ws.send("x");
        ws.closeAsync();
    }
}

TEST_F(WebSocketTest, ReassemblesFragmentsAndAnswersPings) {
    PeerServer server("websocket", {});
    WebSocketPtr ws = open(server.url("ws", "/fragments"));
    ASSERT_TRUE(pumpUntilMessages(2));
    EXPECT_EQ(recorder.messages[0], std::string("hello\0", 6));
    EXPECT_EQ(recorder.messages[1], std::string("\x01\x02\x03", 3));
    // An echo after the pings shows that the connection outlived them; the 10 letters and the
    // terminator make 11 bytes.
    ws->send("still here");
    ASSERT_TRUE(pumpUntilMessages(3));
    EXPECT_EQ(recorder.messages[2], std::string("still here\0", 11));
}

TEST_F(WebSocketTest, EveryCloseFormSendsNormalClosureWithoutReason) {
    PeerServer server("websocket", {});
    for (int form = 0; form < 2; ++form) {
        Recorder fresh;
        WebSocketPtr ws(new WebSocket());
        ASSERT_TRUE(ws->init(fresh, server.url("ws", "/echo")));
        ASSERT_TRUE(pumpUntil([&] { return !fresh.events.empty(); }));
        if (form == 0) {
            ws->closeAsync();
        } else {
            // The code and reason given here must not reach the peer, which is expected to report
            // 1000 and an empty reason for both forms.
            ws->closeAsync(4321, "ignored");
        }
        // The service thread may finish the closing handshake before the state is read.
        const WebSocket::ReadyState state = ws->getReadyState();
        EXPECT_TRUE(state == WebSocket::ReadyState::CLOSING || state == WebSocket::ReadyState::CLOSED);
        ws->closeAsync(); // logs, does nothing
        ASSERT_TRUE(pumpUntil([&] { return fresh.closed(); }));
        EXPECT_EQ(fresh.events, (std::vector<std::string>{"open:", "close"}));
        ws->send("after close"); // refused with its log line

        // Asked only after `fresh` has recorded its close. The expected text is 25 characters and
        // its terminator, hence 26.
        Recorder probe;
        WebSocketPtr last(new WebSocket());
        ASSERT_TRUE(last->init(probe, server.url("ws", "/last-close")));
        ASSERT_TRUE(pumpUntil([&] { return !probe.messages.empty() || probe.closed(); }));
        ASSERT_FALSE(probe.messages.empty());
        EXPECT_EQ(probe.messages[0], std::string("{\"code\":1000,\"reason\":\"\"}\0", 26));
    }
}

TEST_F(WebSocketTest, ServerCloseAndCloseWhileConnectingEachEndWithOneClose) {
    PeerServer server("websocket", {});
    WebSocketPtr byServer = open(server.url("ws", "/close"));
    ASSERT_TRUE(pumpUntilClosed());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open:", "close"}));

    Recorder early;
    WebSocketPtr ws(new WebSocket());
    ASSERT_TRUE(ws->init(early, server.url("ws", "/echo")));
    // Called straight after init, before any pump. What comes ahead of the close is left open;
    // only a single close, in last place, is required.
    ws->closeAsync();
    ASSERT_TRUE(pumpUntil([&] { return early.closed(); }));
    EXPECT_EQ(early.events.back(), "close");
    EXPECT_EQ(std::count(early.events.begin(), early.events.end(), "close"), 1);
}

TEST_F(WebSocketTest, DelegateMayDropTheLastReferenceInsideOnClose) {
    PeerServer server("websocket", {});
    // A raw pointer, because the hook releases the one reference; a WebSocketPtr would release it
    // a second time at the end of the test.
    auto* ws = new WebSocket();
    ASSERT_TRUE(ws->init(recorder, server.url("ws", "/close")));
    recorder.onCloseHook = [ws] { ws->release(); };
    ASSERT_TRUE(pumpUntilClosed());
    // One more update after the release gives any work still queued for the socket a chance to
    // run.
    scheduler->update(0);
}

TEST_F(WebSocketTest, DestroyedWebSocketHearsNothingMore) {
    PeerServer server("websocket", {});
    {
        WebSocketPtr ws = open(server.url("ws", "/echo"));
        ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
        ws->send("queued reply");
        ws->closeAsync();
    }
    // Counted once the socket is gone, with an echo and a close possibly still on their way. The
    // 200 updates spread over at least 0.2 s leave them time to arrive, and none may be recorded.
    const size_t seen = recorder.events.size();
    for (int i = 0; i < 200; ++i) {
        scheduler->update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(recorder.events.size(), seen);
}

// wss: the CA argument is the trust anchor; the host name is checked against the certificate.
TEST_F(WebSocketTest, SecureConnectionTrustsOnlyTheGivenCaAndChecksTheHostName) {
    PeerServer server("websocket", {"--tls", velamo_test::fixturePath("network/tls/server.pem"),
                                    velamo_test::fixturePath("network/tls/server-key.pem")});
    PeerServer otherHost("websocket", {"--tls", velamo_test::fixturePath("network/tls/other-host.pem"),
                                       velamo_test::fixturePath("network/tls/other-host-key.pem")});
    const std::string ca = "ca.pem"; // the bundle's ca.der
    struct Case {
        const PeerServer& server;
        std::string ca;
        bool opens;
    };
    // The first case is the control. Each other one changes a single thing: no CA, a server with
    // another certificate, or a CA name the bundle does not have, which must fail the connection
    // and not lift the check.
    const Case cases[] = {{server, ca, true}, {server, "", false}, {otherHost, ca, false},
                          {server, "missing.pem", false}};
    for (const Case& c : cases) {
        Recorder fresh;
        WebSocketPtr ws(new WebSocket());
        ASSERT_TRUE(ws->init(fresh, c.server.url("wss", "/echo"), nullptr, c.ca));
        // Waits for the first event only, which is the open in the good case and the error in the
        // others.
        ASSERT_TRUE(pumpUntil([&] { return !fresh.events.empty(); }));
        if (c.opens) {
            ASSERT_EQ(fresh.events.front(), "open:") << c.ca;
            ws->send("over tls");
            ASSERT_TRUE(pumpUntil([&] { return !fresh.messages.empty(); }));
            EXPECT_EQ(fresh.messages[0], std::string("over tls\0", 9));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return fresh.closed(); }));
            EXPECT_EQ(fresh.events, (std::vector<std::string>{"error:2", "close"})) << c.ca;
        }
    }
}

// A subprotocol reaches the handshake as a header value: anything but an HTTP token is refused
// before a connection is made.
TEST_F(WebSocketTest, SubprotocolsThatAreNotTokensAreRefusedWithoutConnecting) {
    PeerServer raw("raw-websocket", {});
    ASSERT_NE(raw.port(), 0);
    const std::string refused[] = {"chat\r\nX-Injected: yes", "", "a b", "a,b", "x:y", "(x)", "caf\xc3\xa9",
                                   std::string("a\0b", 3), "tab\there"};
    for (const std::string& protocol : refused) {
        // The bad name stands second, so checking only the first entry of the list would let it
        // through.
        const std::vector<std::string> protocols = {"ok", protocol};
        WebSocket ws;
        EXPECT_FALSE(ws.init(recorder, raw.url("ws", "/echo"), &protocols)) << protocol;
    }
    // The raw peer reports no upgrade, which shows that init turned the lists down before anything
    // reached the server.
    EXPECT_EQ(firstMessageFrom(raw, "/upgrades"), "0");

    PeerServer server("websocket", {});
    // Holds every punctuation mark HTTP allows in a token, and both ends of the digit and letter
    // ranges, so a check that is too strict fails here.
    const std::vector<std::string> tokens = {"!#$%&'*+-.^_`|~09azAZ", "chat"};
    WebSocketPtr ws = open(server.url("ws", "/protocol"), &tokens);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events.front(), "open:" + tokens[0]);
}

TEST_F(WebSocketTest, CloseInsideOnMessageDeliversNoFurtherMessage) {
    PeerServer raw("raw-websocket", {});
    WebSocketPtr ws = open(raw.url("ws", "/burst/50"));
    // The close comes from within the third delivery, when later messages of the burst may already
    // be waiting on this side; the count must still be 3 at the end.
    recorder.onMessageHook = [&] {
        if (recorder.messages.size() == 3) {
            ws->closeAsync();
        }
    };
    ASSERT_TRUE(pumpUntilClosed());
    EXPECT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.events.back(), "close");
}

// A message of 64 MiB through a sanitized build on a busy machine takes longer than a small exchange.
constexpr std::chrono::seconds kLargeMessageWait{120};

// A peer that breaks the protocol fails the connection: error, then close, and the close frame
// names the fault. The close the peer saw is read from a later connection.
struct PeerFaultCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    std::string path;
    std::string closeCode;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const PeerFaultCase& c, std::ostream* os) { *os << c.name; }

// The fixture is a plain Test, so the parameter comes in through WithParamInterface.
class WebSocketPeerFault : public WebSocketTest, public ::testing::WithParamInterface<PeerFaultCase> {};

TEST_P(WebSocketPeerFault, FailsTheConnectionWithTheFaultsCloseCode) {
    const PeerFaultCase& c = GetParam();
    PeerServer raw("raw-websocket", {});
    ASSERT_NE(raw.port(), 0);
    WebSocketPtr ws = open(raw.url("ws", c.path));
    // The longer wait is for the cases that send up to the 64 MiB cap and beyond before the fault
    // shows.
    ASSERT_TRUE(pumpUntil([this] { return recorder.closed(); }, kLargeMessageWait))
        << ::testing::PrintToString(recorder.events);
    // The open comes first because the handshake succeeds and the peer breaks the rules only
    // afterwards.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open:", "error:2", "close"}));
    EXPECT_EQ(ws->getReadyState(), WebSocket::ReadyState::CLOSED);
    EXPECT_EQ(firstMessageFrom(raw, "/last-close"), c.closeCode);
}

// 1007 is the close code for text that is not valid UTF-8, 1009 the one for a message that is too
// big. The hex in a path is the payload: c0af spells "/" (2f) in two bytes where one is enough,
// eda080 is the surrogate U+D800, and f4908080 is U+110000, one past the last code point. In
// 61/e282 the message ends after two bytes of a three-byte sequence.
const PeerFaultCase kPeerFaults[] = {
    {"InvalidByte", "/text/61ff", "1007"},
    {"OverlongForm", "/text/c0af", "1007"},
    {"EncodedSurrogate", "/text/eda080", "1007"},
    {"AboveLastCodePoint", "/text/f4908080", "1007"},
    {"LoneContinuationByte", "/text/80", "1007"},
    {"SequenceCutByTheMessageEnd", "/fragments/61/e282", "1007"},
    {"DeclaredLengthOfTwoToTheSixtyThird", "/huge-length", "1009"},
    {"EndlessFragmentedMessage", "/endless", "1009"},
    {"OneByteAboveTheMessageCap", "/binary/" + std::to_string(64 * 1024 * 1024 + 1), "1009"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WebSocketPeerFault, ::testing::ValuesIn(kPeerFaults),
                         [](const ::testing::TestParamInfo<PeerFaultCase>& info) { return std::string(info.param.name); });

TEST_F(WebSocketTest, AcceptsSequencesSplitAcrossFragmentsAndAMessageOfExactlyTheCap) {
    PeerServer raw("raw-websocket", {});
    // The euro sign e2 82 ac is split after its second byte, so validation has to carry its state
    // from one fragment to the next. Its 3 bytes, the zero sent after them and the counted
    // terminator make 5.
    WebSocketPtr euro = open(raw.url("ws", "/fragments/e282/ac00"));
    ASSERT_TRUE(pumpUntilMessages(1));
    EXPECT_EQ(recorder.messages[0], std::string("\xe2\x82\xac\0\0", 5));

    Recorder fresh;
    WebSocketPtr big(new WebSocket());
    // Exactly 67108864 bytes must pass, while one more gives 1009 in the fault cases, which pins
    // the limit from both sides. The message is binary, so its size has no terminator added.
    ASSERT_TRUE(big->init(fresh, raw.url("ws", "/binary/" + std::to_string(64 * 1024 * 1024))));
    ASSERT_TRUE(pumpUntil([&] { return !fresh.messages.empty() || fresh.closed(); }, kLargeMessageWait));
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.messages[0].size(), 64u * 1024 * 1024);
}

} // namespace
