// The program with the script debugger on loopback: raw sockets, a standard DevTools client
// (chrome-remote-interface) and `node inspect` against a headless ticking game.

#include "ChildProcess.h"
#include "LoopbackClient.h"
#include "ios/HostProcess.h"

#include <rapidjson/document.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The upper limit of a single wait. Waits return as soon as their condition holds, so a large
// value only slows failing tests.
constexpr int kTimeoutMs = 20000;
// The fixed start of the line; the address, the port and the target id follow it. Counting this
// text counts the times the debugger became ready.
const char kReadyLine[] = "Debugger listening..., visit [ devtools://devtools/bundled/js_app.html?v8only=true&ws=";
// The whole answer to a refused request, compared byte for byte. It carries no Content-Length, so
// the end of the connection marks the end of the body.
const char kBadRequest[] = "HTTP/1.0 400 Bad Request\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                           "WebSockets request was expected\r\n";

// The game: step() is where breakpoints go (line 3); the frame counter moves once per frame.
const char kGame[] = "var frames = 0;\n"
                     "function step(n) {\n"
                     "    return n + 1;\n"
                     "}\n"
                     "function gameTick(ms) {\n"
                     "    frames = step(frames);\n"
                     "    if (frames % 60 === 0) console.log('frame ' + frames);\n"
                     "}\n";


// The game run headless with the debugger on 127.0.0.1 and a port nobody else uses.
class DebuggedGame : public ::testing::Test {
protected:
    // Tests call this first, after any change to `script`, because the bundle is written here. On
    // return the game is listening and `targetId` names its current VM.
    void start(const std::vector<std::string>& extra = {}) {
        bundle.write("src/main.bgp", script);
        // A test running beside this one may take the free port before the game binds it.
        for (int attempt = 0; attempt < 3 && !launch(extra); ++attempt) {
        }
        // Catches both ways of failing: three ports in a row were taken, or the game printed no
        // ready line before the deadline.
        ASSERT_NE(game->output().find(kReadyLine), std::string::npos) << game->output();
        targetId = lastTargetId();
        ASSERT_FALSE(targetId.empty()) << game->output();
    }

    // False when the port was taken before the game could listen on it (the game is then stopped).
    bool launch(const std::vector<std::string>& extra) {
        // The port is only known to be free at this moment, so each attempt asks for a new one.
        port = freeLoopbackPort();
        std::vector<std::string> argv = {VELAMO_HOST_PROGRAM, "--bundle", bundle.path(), "--writable",
                                         writable.path(), "--debugger", "127.0.0.1:" + std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        game = std::make_unique<ChildProcess>(argv);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        // The short 50 ms waits let the loop notice the message about an occupied port soon,
        // instead of sitting out the whole time-out for a line that won't come.
        while (game->waitFor(kReadyLine, 50) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (game->output().find("is occupied by other processes") != std::string::npos) {
                game->stop(SIGTERM, kTimeoutMs);
                return false;
            }
        }
        // Also reached when the deadline passes without a ready line; start() then fails on the
        // output.
        return true;
    }

    // The id in the newest ready line, whose address must carry our port.
    std::string lastTargetId() const {
        // The regex iterators point into this string, so it has to be a named copy that outlives
        // the loop.
        const std::string out = game->output();
        const std::regex ready("ws=127\\.0\\.0\\.1:" + std::to_string(port) + "/([0-9a-f-]{36}) \\]");
        std::string id;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), ready); it != std::sregex_iterator(); ++it) {
            // Later matches overwrite earlier ones, so after a VM restart the id of the new VM is
            // returned. With no match the id stays empty, which start() treats as a failure.
            id = (*it)[1];
        }
        return id;
    }

    // The port is part of the value because the server refuses a Host without it.
    std::string hostHeader() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

    // Opens a new connection for each call, so it can run beside a live session. Empty `headers`
    // stands for the default Host line; a request with no Host at all has to be written by hand.
    std::string get(const std::string& path, const std::string& headers = "") {
        LoopbackClient client(port);
        client.send("GET " + path + " HTTP/1.1\r\n" + (headers.empty() ? hostHeader() : headers) + "\r\n");
        return client.readHttpResponse(kTimeoutMs);
    }

    // The ready line comes again each time a session ends.
    bool waitForReadyLines(size_t count) const {
        // A session's end is seen by the client before the game is ready for the next one, so
        // tests wait for the new line before they connect again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (readyLines() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return readyLines() >= count;
    }

    size_t readyLines() const {
        const std::string out = game->output();
        size_t count = 0;
        // Searching on from at + 1 moves past the match just counted; from `at` the same one would
        // be found forever.
        for (size_t at = out.find(kReadyLine); at != std::string::npos; at = out.find(kReadyLine, at + 1)) {
            ++count;
        }
        return count;
    }

    // The game ends cleanly on SIGTERM, debugger and all.
    void TearDown() override {
        // `game` is null when a test was skipped before start(). A test that has already stopped
        // the game is fine too: stop() then returns the kept status. The expected 0 means that the
        // program handled SIGTERM and left by itself, as death by the signal would give 143.
        if (game != nullptr) {
            EXPECT_EQ(game->stop(SIGTERM, kTimeoutMs), 0) << game->output();
        }
    }

    // `game` is declared last and so destroyed first: the process is gone before the directories
    // it uses are given up.
    TempDir bundle;
    TempDir writable;
    std::string script = kGame;
    int port = 0;
    std::string targetId;
    std::unique_ptr<ChildProcess> game;
};

// Skips the four bytes of the blank line that ends the head. A response without one has no body
// and gives an empty string.
std::string bodyOf(const std::string& response) {
    const size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// Since tests compare whole responses with this, the order and the spelling of the fields are
// checked as well. The status line says HTTP/1.0 even though the requests are HTTP/1.1.
std::string okHead(size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nCache-Control: no-cache\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// The target list: one entry, its keys, and the address a client should use.
void expectList(const std::string& response, const std::string& id, int port, bool attached) {
    const std::string body = bodyOf(response);
    // What remains in front of the body is the head, whose Content-Length must equal the size of
    // the body received.
    EXPECT_EQ(response.substr(0, response.size() - body.size()), okHead(body.size()));
    rapidjson::Document list;
    list.Parse(body.c_str());
    ASSERT_TRUE(list.IsArray() && list.Size() == 1) << body;
    const rapidjson::Value& target = list[0];
    // An attached client takes two of the eight keys away, among them the address for a session.
    EXPECT_EQ(target.MemberCount(), attached ? 6u : 8u) << body;
    EXPECT_STREQ(target["id"].GetString(), id.c_str());
    EXPECT_STREQ(target["type"].GetString(), "node");
    if (!attached) {
        EXPECT_EQ(target["webSocketDebuggerUrl"].GetString(), "ws://127.0.0.1:" + std::to_string(port) + "/" + id);
    }
}

TEST_F(DebuggedGame, DiscoveryEndpointsAnswerEachPathAsDocumented) {
    start();
    // Paths match without regard to case, and a further segment after /json/list is ignored.
    for (const char* path : {"/json", "/json/", "/JSON/LIST", "/json/list/extra"}) {
        SCOPED_TRACE(path);
        expectList(get(path), targetId, port, false);
    }
    // The space after the closing brace belongs to the answer and is counted: 2 + 32 + 28 + 2 = 64
    // bytes, the length expected below.
    const std::string version = "{\n  \"Browser\": \"Mobile JS Games\",\n  \"Protocol-Version\": \"1.1\"\n} ";
    for (const char* path : {"/json/version", "/json/version/x"}) {
        EXPECT_EQ(get(path), okHead(64) + version) << path;
    }
    EXPECT_EQ(get("/json/activate/" + targetId), okHead(16) + "Target activated");

    const std::string protocol = get("/json/protocol");
    const std::string body = bodyOf(protocol);
    // The protocol description is too long to spell out here, so its announced length is checked
    // against the body and only a few of its parts are examined.
    EXPECT_THAT(protocol, HasSubstr("Content-Length: " + std::to_string(body.size()) + "\r\n"));
    rapidjson::Document description;
    description.Parse(body.c_str());
    ASSERT_TRUE(description.IsObject());
    EXPECT_STREQ(description["version"]["major"].GetString(), "1");
    std::vector<std::string> domains;
    for (const auto& domain : description["domains"].GetArray()) {
        domains.push_back(domain["domain"].GetString());
    }
    // Further domains are allowed, so an engine that describes more of them still passes.
    EXPECT_THAT(domains, ::testing::IsSupersetOf({"Runtime", "Debugger", "Console", "Profiler", "HeapProfiler",
                                                  "Schema"}));

    // Near misses of the paths above: a query, a longer word with the same start, and an activate
    // with no id, a wrong id or something after the id. Unlike /json/list, activate doesn't ignore
    // a further segment.
    for (const std::string& path : {std::string("/json?x=1"), std::string("/jsonp"), std::string("/json/listx"),
                                    std::string("/json/activate"), std::string("/json/activate/nope"),
                                    "/json/activate/" + targetId + "/more", std::string("/")}) {
        LoopbackClient client(port);
        client.send("GET " + path + " HTTP/1.1\r\n" + hostHeader() + "\r\n");
        EXPECT_EQ(client.readHttpResponse(kTimeoutMs), kBadRequest) << path;
        // A refusal ends the connection, while a good answer leaves it open for more requests.
        EXPECT_TRUE(client.closedWithin(kTimeoutMs)) << path;
    }
    LoopbackClient post(port);
    post.send("POST /json HTTP/1.1\r\n" + hostHeader() + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(post.readHttpResponse(kTimeoutMs), std::string(kBadRequest));
    EXPECT_EQ(std::string(kBadRequest).size(), 101u);
}

TEST_F(DebuggedGame, SeveralRequestsOnOneConnectionAreAnsweredInTurn) {
    start();
    LoopbackClient client(port);
    const std::string request = "GET /json/version HTTP/1.1\r\n" + hostHeader() + "\r\n";
    // Both requests go out in one write, so the server may find the second one already in its
    // buffer while it answers the first.
    client.send(request + request);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(client.readHttpResponse(kTimeoutMs), okHead(64) + bodyOf(get("/json/version"))) << i;
    }
    client.send("GET /json/activate/" + targetId + " HTTP/1.1\r\n" + hostHeader() + "\r\n");
    EXPECT_EQ(client.readHttpResponse(kTimeoutMs), okHead(16) + "Target activated");
    // The connection has to stay open after three answers; 300 ms without a close is taken as
    // proof.
    EXPECT_FALSE(client.closedWithin(300));
}

// The server reads 64 KiB at a time; a head that fills one read exactly and ends later is one request.
TEST_F(DebuggedGame, ARequestHeadLongerThanOneReadIsParsedWhole) {
    start();
    LoopbackClient client(port);
    const std::string head = "GET /json/version HTTP/1.1\r\n" + hostHeader() + "X-Pad: ";
    // The padding brings the part before the final blank line to 70,000 bytes, 70,004 in all. The
    // first send fills a read of 65,536 bytes to the last one and leaves 4,468 for the second.
    const std::string request = head + std::string(70000 - head.size(), 'p') + "\r\n\r\n";
    client.send(request.substr(0, 65536));
    // The pause gives the server time to read the first part by itself; sent back to back, the
    // parts could arrive joined differently.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.send(request.substr(65536));
    EXPECT_EQ(client.readHttpResponse(kTimeoutMs).rfind("HTTP/1.0 200 OK", 0), 0u);
}

// One Host value that arrives in two reads is one header, not a repeated one.
TEST_F(DebuggedGame, AHostValueSplitAcrossReadsIsOneHeader) {
    start();
    LoopbackClient client(port);
    // The cut falls inside the address. Neither half is an allowed Host, so the request passes
    // only if the two are put together again.
    client.send("GET /json/version HTTP/1.1\r\nHost: 127.0.");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.send("0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(client.readHttpResponse(kTimeoutMs).rfind("HTTP/1.0 200 OK", 0), 0u);
}

TEST_F(DebuggedGame, TheListDropsTheSessionAddressWhileAClientIsAttached) {
    start();
    {
        LoopbackClient session(port);
        ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("HTTP/1.1 101 Switching Protocols\r\n"));
        // The 101 answer alone doesn't show that the inspector has taken the session, so the list
        // is asked for only after the game reports it.
        ASSERT_NE(game->waitFor("Debugger attached.\n", kTimeoutMs), std::string::npos);
        expectList(get("/json/list"), targetId, port, true);
        // 0x88 is a final frame (0x80) with the close opcode (8). The server answers with a close
        // frame of its own, then ends the connection.
        session.sendFrame(0x88, "");
        LoopbackClient::Frame frame;
        ASSERT_TRUE(session.readFrame(&frame, kTimeoutMs));
        EXPECT_EQ(frame.first, 0x88);
        EXPECT_TRUE(session.closedWithin(kTimeoutMs));
    }
    // The first ready line came from the start, the second from the end of this session. Only
    // after it does the list offer the address again.
    ASSERT_TRUE(waitForReadyLines(2)) << game->output();
    expectList(get("/json/list"), targetId, port, false);
}

TEST_F(DebuggedGame, ForeignHostsAndWebOriginsAreRefused) {
    start();
    const std::string p = std::to_string(port);
    // A request passes with exactly one Host, a loopback name or address with the debugger's own
    // port, and with no Origin or the single one of DevTools. Names are compared without regard to
    // case. The wrong port is the next one up, or 1 when the port is 65535, so that it remains a
    // valid number.
    const struct {
        std::string headers;
        bool allowed;
    } cases[] = {
        {"Host: 127.0.0.1:" + p + "\r\n", true},
        {"Host: LOCALHOST:" + p + "\r\n", true},
        {"Host: [::1]:" + p + "\r\n", true},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: devtools://devtools\r\n", true},
        {"", false},
        {"Host: attacker.example:" + p + "\r\n", false},
        {"Host: 127.0.0.1\r\n", false},
        {"Host: 127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1) + "\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: https://attacker.example\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n", false},
        // A repeated Host or Origin is refused, whatever the values (joined, they used to pass).
        {"Host: 127.0.0.\r\nHost: 0.1:" + p + "\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nhost: 127.0.0.1:" + p + "\r\n", false},
        {"Host:\r\nHost: 127.0.0.1:" + p + "\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: x\r\nOrigin: https://evil\r\n", false},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: devtools://devtools\r\nORIGIN: devtools://devtools\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        // Each case is tried twice, as a plain request and as a WebSocket upgrade, because both
        // ways in must apply the same rules.
        LoopbackClient plain(port);
        plain.send("GET /json/version HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(plain.readHttpResponse(kTimeoutMs).rfind(c.allowed ? "HTTP/1.0 200 OK" : kBadRequest, 0), 0u);
        LoopbackClient session(port);
        // Counted before the session opens, so the wait below is for the line that this session's
        // end prints and not for an earlier one.
        const size_t ready = readyLines();
        // The case without headers is given an empty Host here, which has to be refused too.
        const std::string answer = session.upgrade("/" + targetId, c.headers.empty() ? "Host:\r\n" : c.headers);
        if (c.allowed) {
            ASSERT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols", 0), 0u) << answer;
            session.sendFrame(0x88, "");
            EXPECT_TRUE(session.closedWithin(kTimeoutMs));
            // The next session may only start once this one has ended.
            ASSERT_TRUE(waitForReadyLines(ready + 1)) << game->output();
        } else {
            EXPECT_EQ(answer, kBadRequest);
        }
    }
}


// One parameter of the two suites below. `name` also becomes the end of the test's name, where
// GoogleTest accepts only letters, digits and underscores. `bytes` is a whole frame for
// ProtocolViolation, but only the text inside a script string for InvalidUtf8.
struct FrameCase {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ProtocolViolation : public DebuggedGame, public ::testing::WithParamInterface<FrameCase> {};

// The violation must cost only the connection: the client sees it closed, the game reports ready
// again, and the same target id accepts a new session.
TEST_P(ProtocolViolation, ClosesTheConnectionAndFreesTheSession) {
    start();
    {
        LoopbackClient session(port);
        ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
        session.send(GetParam().bytes);
        EXPECT_TRUE(session.closedWithin(kTimeoutMs));
    }
    ASSERT_TRUE(waitForReadyLines(2)) << game->output();
    LoopbackClient next(port);
    EXPECT_THAT(next.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
}

// A frame header that announces 2^40 bytes, one TiB, with none of them following: the server must
// give up on the header alone, without waiting for the payload or reserving room for it.
std::string oversizedHeader() {
    std::string header = "\x81";
    // The high bit says that the frame is masked; 127 says that the length follows in eight bytes.
    header += static_cast<char>(0x80 | 127);
    const uint64_t length = uint64_t{1} << 40;
    // The length goes out with its highest byte first: 00 00 01 00 00 00 00 00. The four letters
    // after it take the place of the masking key.
    for (int shift = 56; shift >= 0; shift -= 8) {
        header += static_cast<char>((length >> shift) & 0xFF);
    }
    return header + "abcd";
}

// WebSocket clients must mask their frames, and the reserved bit in 0xC1 needs an agreed
// extension. Ping, binary and unfinished text frames are legal in the standard, yet this server
// takes only whole text messages and closes on them as well.
INSTANTIATE_TEST_SUITE_P(Frames, ProtocolViolation,
                         ::testing::Values(FrameCase{"Unmasked", clientFrame(0x81, "{}", false)},
                                           FrameCase{"Ping", clientFrame(0x89, "")},
                                           FrameCase{"Binary", clientFrame(0x82, "{}")},
                                           FrameCase{"FinClear", clientFrame(0x01, "{}")},
                                           FrameCase{"Rsv1", clientFrame(0xC1, "{}")},
                                           FrameCase{"Oversized", oversizedHeader()}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

class InvalidUtf8 : public DebuggedGame, public ::testing::WithParamInterface<FrameCase> {};

// The connection fails with close code 1007 at once, not with an answer the client cannot match.
TEST_P(InvalidUtf8, FailsTheConnectionWithCloseCode1007) {
    start();
    {
        LoopbackClient session(port);
        ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
        // The bad bytes sit inside a string literal of an otherwise well-formed message, so
        // nothing but their encoding can be the reason for the failure.
        session.sendFrame(0x81, evaluateMessage(1, "'" + GetParam().bytes + "'"));
        LoopbackClient::Frame frame;
        ASSERT_TRUE(session.readFrame(&frame, kTimeoutMs));
        EXPECT_EQ(frame.first, 0x88);
        // A close code is sent with its high byte first: 0x03EF = 3 * 256 + 239 = 1007. Both bytes
        // are the whole payload, with no reason text.
        EXPECT_EQ(frame.payload, std::string("\x03\xEF", 2));
        // Without our answer to the close frame.
        EXPECT_TRUE(session.closedWithin(kTimeoutMs));
    }
    ASSERT_TRUE(waitForReadyLines(2)) << game->output();
    LoopbackClient next(port);
    ASSERT_THAT(next.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
    // Every legal form still arrives: two, three and four bytes.
    next.sendFrame(0x81, evaluateMessage(2, "'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'.length"));
    // Length counts UTF-16 units: one for the two-byte form, one for the three-byte form and a
    // surrogate pair for the four-byte form, 1 + 1 + 2 = 4. A byte count would have given 9.
    EXPECT_THAT(next.readReply(2, kTimeoutMs), HasSubstr("\"value\":4"));
}

// In turn: a continuation byte with no lead byte, a slash spelled in two bytes, U+D800, U+110000,
// a lead byte followed by the closing quote, and a three-byte form cut off after two.
INSTANTIATE_TEST_SUITE_P(Payloads, InvalidUtf8,
                         ::testing::Values(FrameCase{"LoneContinuation", "a\x80"},
                                           FrameCase{"Overlong", "\xC0\xAF"},
                                           FrameCase{"Surrogate", "\xED\xA0\x80"},
                                           FrameCase{"BeyondU10FFFF", "\xF4\x90\x80\x80"},
                                           FrameCase{"Latin1", "caf\xE9"},
                                           FrameCase{"Truncated", "\xE2\x82"}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(DebuggedGame, MessagesArriveWholeWhateverTheirSizeOrSplit) {
    start();
    LoopbackClient session(port);
    ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));

    // One frame written a byte at a time is one message.
    for (char byte : clientFrame(0x81, evaluateMessage(1, "6*7"))) {
        session.send(std::string(1, byte));
        // The short pause makes it likely that the bytes arrive in separate reads, so the header,
        // the masking key and the payload are each split.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_THAT(session.readReply(1, kTimeoutMs), HasSubstr("\"value\":42"));

    // An empty message is a message (the inspector answers it), not the end of the session.
    session.sendFrame(0x81, "");
    // This evaluation shows that the session outlived the empty message; its reply is asked for by
    // id because another answer may come before it.
    session.sendFrame(0x81, evaluateMessage(2, "'still here'"));
    EXPECT_THAT(session.readReply(2, kTimeoutMs), HasSubstr("still here"));

    // 16-bit and 64-bit lengths both ways.
    const std::string medium(300, 'm');
    // Payloads over 125 bytes need the 16-bit length form, and those over 65,535 the 64-bit one.
    // The lengths 300 and 70,000 select one each.
    session.sendFrame(0x81, evaluateMessage(3, "'" + medium + "'.length"));
    EXPECT_THAT(session.readReply(3, kTimeoutMs), HasSubstr("\"value\":300"));
    const std::string large(70000, 'l');
    session.sendFrame(0x81, evaluateMessage(4, "'" + large + "'.length"));
    EXPECT_THAT(session.readReply(4, kTimeoutMs), HasSubstr("\"value\":70000"));
    session.sendFrame(0x81, evaluateMessage(5, "'x'.repeat(70000)"));
    LoopbackClient::Frame frame;
    // Reads the raw frame, to check that a reply of this size comes as one final text frame and
    // not in fragments.
    ASSERT_TRUE(session.readFrame(&frame, kTimeoutMs));
    EXPECT_EQ(frame.first, 0x81);
    EXPECT_GT(frame.payload.size(), 70000u);
    EXPECT_THAT(frame.payload, HasSubstr("\"id\":5,"));
}

// The heap profiler reports through a repeating inspector timer: its reports prove the timer fires.
TEST_F(DebuggedGame, InspectorTimersFireWhileTheGameRunsAndStopWhenCancelled) {
    start();
    LoopbackClient session(port);
    ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
    session.sendFrame(0x81, R"({"id":1,"method":"HeapProfiler.startTrackingHeapObjects","params":{}})");
    LoopbackClient::Frame frame;
    bool reported = false;
    // Other notifications may come in between and are passed over. If no frame arrives within the
    // time-out, the loop ends with `reported` still false.
    while (!reported && session.readFrame(&frame, kTimeoutMs)) {
        reported = frame.payload.find("\"method\":\"HeapProfiler.lastSeenObjectId\"") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    session.sendFrame(0x81, R"({"id":2,"method":"HeapProfiler.stopTrackingHeapObjects","params":{}})");
    EXPECT_FALSE(session.readReply(2, kTimeoutMs).empty());
    // Reports that were already on their way when tracking stopped are read past while waiting for
    // this reply, so the silence checked next is not disturbed by them.
    session.sendFrame(0x81, evaluateMessage(3, "0"));
    ASSERT_FALSE(session.readReply(3, kTimeoutMs).empty());
    // Once cancelled, no report follows.
    EXPECT_FALSE(session.readFrame(&frame, 500)) << frame.payload.substr(0, 200);
}

TEST_F(DebuggedGame, AClientThatHangsUpWhileRepliesAreWrittenLeavesTheGameRunning) {
    start();
    // Each round connects again with the same id, so from the second on it also shows that the
    // dropped session was given up.
    for (int round = 0; round < 5; ++round) {
        LoopbackClient session(port);
        ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
        std::string burst;
        for (int id = 1; id <= 20; ++id) {
            // Twenty replies of 200,000 characters make about 4 MB, so many should still be
            // unwritten when the client leaves.
            burst += clientFrame(0x81, evaluateMessage(id, "'r'.repeat(200000)"));
        }
        session.send(burst);
        // Waiting for the first reply makes sure that the game has begun to answer before the
        // connection is dropped.
        session.readReply(1, kTimeoutMs);
        // The session ends here with replies still on their way.
    }
    // Only output from here on counts; frame lines printed before or during the rounds would prove
    // nothing.
    const size_t now = game->output().size();
    EXPECT_NE(game->waitFor("JS: frame", kTimeoutMs, now), std::string::npos) << game->output();
}

TEST_F(DebuggedGame, Sigusr1WhileRunningChangesNothing) {
    start();
    // The default action of SIGUSR1 ends a process, so the frames that follow show that the
    // program deals with it.
    game->signal(SIGUSR1);
    const size_t now = game->output().size();
    EXPECT_NE(game->waitFor("JS: frame", kTimeoutMs, now), std::string::npos) << game->output();
    EXPECT_EQ(get("/json/version").rfind("HTTP/1.0 200 OK", 0), 0u);
    // Still only the line from the start: the signal neither restarted the debugger nor ended a
    // session.
    EXPECT_EQ(readyLines(), 1u);
}

// ---- standard DevTools clients ---------------------------------------------------------------

bool devtoolsClientInstalled() {
    // False when the directory is missing, which lets the tests that need the client skip
    // themselves.
    return std::filesystem::is_directory(std::string(VELAMO_DEVTOOLS_CLIENT_DIR) + "/node_modules/chrome-remote-interface");
}

// `scenario` is the argument for scenarios.js, the word expected after its OK, and the end of the
// test's name. `waitForConnect` starts the game so that it holds its scripts back until a client
// releases it.
struct ClientCase {
    const char* scenario;
    bool waitForConnect;
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.scenario; }

class DevToolsClient : public DebuggedGame, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(DevToolsClient, RunsItsScenarioAgainstTheGame) {
    // Skipping before start() leaves `game` null, which TearDown accepts.
    if (!devtoolsClientInstalled()) {
        GTEST_SKIP() << "npm ci in tests/servers/devtools-client first";
    }
    const ClientCase& c = GetParam();
    start(c.waitForConnect ? std::vector<std::string>{"--debugger-wait"} : std::vector<std::string>{});
    if (c.waitForConnect) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Script output is printed with the prefix "JS:". None after 300 ms shows that the game is
        // really held.
        EXPECT_THAT(game->output(), ::testing::Not(HasSubstr("JS:")));
    }
    ChildProcess client({"node", std::string(VELAMO_DEVTOOLS_CLIENT_DIR) + "/scenarios.js", std::to_string(port),
                         c.scenario});
    // With signal 0 the client isn't disturbed, just given up to 60 s to finish. One that hangs is
    // killed and gives -1, one whose scenario fails a status other than 0.
    EXPECT_EQ(client.stop(0, 60000), 0) << client.output() << "\n--- game ---\n" << game->output();
    EXPECT_THAT(client.output(), HasSubstr(std::string("OK ") + c.scenario));
    if (std::string(c.scenario) == "restartVM") {
        EXPECT_GE(readyLines(), 3u); // first VM, its session's end, the next VM
        // The restarted VM is a new target, so an address saved from the old one is out of date.
        EXPECT_NE(lastTargetId(), targetId);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DevToolsClient,
                         ::testing::Values(ClientCase{"breakpoint", false}, ClientCase{"detachWhilePaused", false},
                                           ClientCase{"secondClient", false}, ClientCase{"waitForConnect", true},
                                           ClientCase{"restartVM", false}, ClientCase{"terminateLoop", false},
                                           ClientCase{"answeredWhileWaiting", true}, ClientCase{"invalidUtf8", false}),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                             return std::string(info.param.scenario);
                         });

// The termination is carried out beside the looping evaluation, answered once, and lifted once
// the evaluation has unwound: the next evaluation and the frames run.
TEST_F(DebuggedGame, TerminateExecutionEndsALoopingEvaluationWithOneReply) {
    start();
    ASSERT_NE(game->waitFor("JS: frame", kTimeoutMs), std::string::npos) << game->output();
    LoopbackClient session(port);
    ASSERT_THAT(session.upgrade("/" + targetId), HasSubstr("101 Switching Protocols"));
    session.sendFrame(0x81, evaluateMessage(1, "while (true) {}"));
    // Gives the endless loop time to take hold of the script thread. The termination then finds it
    // busy and has to be handled while the evaluation is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.sendFrame(0x81, R"({"id":2,"method":"Runtime.terminateExecution"})");
    // Sent without waiting for the termination's reply, so it also checks that the termination
    // doesn't spill over to the evaluation queued behind it.
    session.sendFrame(0x81, evaluateMessage(3, "frames"));
    int evaluationReplies = 0;
    int terminateReplies = 0;
    LoopbackClient::Frame frame;
    std::string last;
    // Reads each frame up to the third reply and counts those for the first two on the way. The
    // comma in the pattern keeps id 1 from matching an id such as 10.
    while (last.find("\"id\":3,") == std::string::npos && session.readFrame(&frame, kTimeoutMs)) {
        last = frame.payload;
        evaluationReplies += last.find("\"id\":1,") != std::string::npos ? 1 : 0;
        terminateReplies += last.find("\"id\":2,") != std::string::npos ? 1 : 0;
    }
    // An evaluation that was itself terminated would carry no value, and an empty `last` means
    // that the replies stopped.
    ASSERT_THAT(last, HasSubstr("\"value\":")) << game->output();
    EXPECT_EQ(evaluationReplies, 1);
    EXPECT_EQ(terminateReplies, 1);
    // A late second reply would come before the answer to this one.
    session.sendFrame(0x81, evaluateMessage(4, "frames"));
    std::string next;
    while (next.find("\"id\":4,") == std::string::npos && session.readFrame(&frame, kTimeoutMs)) {
        next = frame.payload;
        EXPECT_THAT(next, ::testing::Not(HasSubstr("\"id\":2,")));
    }
    const size_t now = game->output().size();
    EXPECT_NE(game->waitFor("JS: frame", kTimeoutMs, now), std::string::npos) << game->output();
}

// A standard client waits for its setup to be answered before it sends the run command.
TEST_F(DebuggedGame, NodeInspectReleasesAGameThatWaitsForIt) {
    start({"--debugger-wait"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_THAT(game->output(), ::testing::Not(HasSubstr("JS:")));
    ChildProcess inspect({"node", "inspect", "127.0.0.1:" + std::to_string(port)});
    // The prompt shows that node has connected; the game's first frame line then shows that it was
    // released without any command typed.
    ASSERT_NE(inspect.waitFor("debug>", kTimeoutMs), std::string::npos) << inspect.output();
    ASSERT_NE(game->waitFor("JS: frame", kTimeoutMs), std::string::npos) << game->output();
    // The answer is put together by the expression, so an echo of the command itself can't satisfy
    // the wait below.
    inspect.write("exec 'running ' + (frames > 0)\n");
    EXPECT_NE(inspect.waitFor("'running true'", kTimeoutMs), std::string::npos) << inspect.output();
    inspect.write(".exit\n");
    EXPECT_EQ(inspect.stop(0, kTimeoutMs), 0) << inspect.output();
}

// Paused at a breakpoint with a client attached, the game still ends in order on the first signal.
TEST_F(DebuggedGame, ASignalEndsAGamePausedAtABreakpoint) {
    if (!devtoolsClientInstalled()) {
        GTEST_SKIP() << "npm ci in tests/servers/devtools-client first";
    }
    // Unlike kGame, this script prints a line for each frame after its step has returned, so a
    // frame that was cut short can be told by its missing line.
    script = "var frames = 0;\n"
             "function step(n) {\n"
             "    return n + 1;\n"
             "}\n"
             "function gameTick(ms) {\n"
             "    frames = step(frames);\n"
             "    console.log('after step ' + frames);\n"
             "}\n";
    start();
    ChildProcess client({"node", std::string(VELAMO_DEVTOOLS_CLIENT_DIR) + "/scenarios.js", std::to_string(port),
                         "pausedUntilTheGameEnds"});
    // The space and full stop end the client's PAUSED line. Waiting for them makes sure that the
    // frame number before them has arrived whole.
    const size_t at = client.waitFor(" .", kTimeoutMs);
    ASSERT_NE(at, std::string::npos) << client.output();
    const std::string paused = client.output().substr(0, at);
    std::smatch frame;
    // The captured number is compared with the game's output below. With "PAUSED 7 .", the line
    // "JS: after step 7" must be absent; the line break in that pattern keeps frame 70 from
    // matching.
    ASSERT_TRUE(std::regex_search(paused, frame, std::regex("PAUSED (\\d+) \\.$"))) << paused;
    const auto signalled = std::chrono::steady_clock::now();
    // One SIGTERM has to be enough although the script thread is held at the breakpoint. TearDown
    // stops the game again and gets the same kept status.
    EXPECT_EQ(game->stop(SIGTERM, kTimeoutMs), 0) << game->output();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              signalled).count();
    // Only recorded in the test report; the limit that can fail the test is the time-out of
    // stop().
    RecordProperty("exitMs", static_cast<int>(tookMs));
    // The paused frame never finished: its script was ended, not resumed.
    EXPECT_THAT(game->output(), ::testing::Not(HasSubstr("JS: after step " + frame[1].str() + "\n")));
    // Frames before the pause did print, which shows that the missing line isn't just a script
    // that never ran.
    EXPECT_THAT(game->output(), HasSubstr("JS: after step "));
    EXPECT_THAT(game->output(), HasSubstr("ScriptEngine::cleanup end"));
    // The client gets no signal either: it must notice the end of the game by itself and exit with
    // 0.
    EXPECT_EQ(client.stop(0, kTimeoutMs), 0) << client.output();
    EXPECT_THAT(client.output(), HasSubstr("OK pausedUntilTheGameEnds"));
}

TEST_F(DebuggedGame, NodeInspectSetsABreakpointEvaluatesAndResumes) {
    start();
    ChildProcess inspect({"node", "inspect", "127.0.0.1:" + std::to_string(port)});
    ASSERT_NE(inspect.waitFor("debug>", kTimeoutMs), std::string::npos) << inspect.output();
    inspect.write("setBreakpoint('main.bgp', 3)\n");
    // `at` is the position after the match. Passing it to the next wait keeps older output from
    // answering for a later command.
    size_t at = inspect.waitFor("break in src/main.bgp:3", kTimeoutMs);
    ASSERT_NE(at, std::string::npos) << inspect.output();
    inspect.write("exec typeof n + ':' + (n === frames)\n");
    at = inspect.waitFor("'number:true'", kTimeoutMs, at);
    ASSERT_NE(at, std::string::npos) << inspect.output();
    // Cleared before continuing, or the very next frame would stop at the same line again.
    inspect.write("clearBreakpoint('main.bgp', 3)\n");
    inspect.write("cont\n");
    inspect.write("exec 'resumed ' + (frames > 0)\n");
    ASSERT_NE(inspect.waitFor("'resumed true'", kTimeoutMs, at), std::string::npos) << inspect.output();
    // Running again: the game's own frame lines continue.
    const size_t now = game->output().size();
    // The evaluation above would also work in a paused game, so new frame lines are what proves
    // that it runs.
    EXPECT_NE(game->waitFor("JS: frame", kTimeoutMs, now), std::string::npos);
    inspect.write(".exit\n");
    EXPECT_EQ(inspect.stop(0, kTimeoutMs), 0) << inspect.output();
}

} // namespace
