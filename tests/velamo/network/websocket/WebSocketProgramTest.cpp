#include "PeerServer.h"
#include "ios/HostProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string runProgram(const std::string& arguments) {
    std::string out;
    if (FILE* pipe = popen((std::string(VELAMO_HOST_PROGRAM) + " " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// In the program, a ping-pong is not held to one exchange per frame: the main loop runs the
// notifications as they arrive, between frames.
TEST(WebSocketProgram, PingPongIsNotCappedAtOneMessagePerFrame) {
    velamo_test::PeerServer server("websocket", {});
    ASSERT_NE(server.port(), 0);
    const auto dir = std::filesystem::temp_directory_path() / ("velamo-ws-program-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "bundle" / "src");
    std::ofstream(dir / "bundle" / "src" / "native.bgp") << "";
    std::ofstream(dir / "bundle" / "src" / "main.bgp")
        << "var exchanges = 0, frames = 0, ws = new WebSocket('" << server.url("ws", "/echo") << "');\n"
        << "ws.onopen = function () { ws.send('x'); };\n"
        << "ws.onmessage = function () { exchanges++; ws.send('x'); };\n"
        << "function gameTick() { if (exchanges > 0 && ++frames === 30) console.log('EXCHANGES ' + exchanges); }\n";
    const std::string out =
        runProgram("--bundle " + (dir / "bundle").string() + "/ --writable " + (dir / "w").string() + "/ --frames 90");
    std::filesystem::remove_all(dir);
    const size_t at = out.find("EXCHANGES ");
    ASSERT_NE(at, std::string::npos) << out;
    // 30 frames after the first echo: one exchange per frame would give about 30.
    EXPECT_GT(std::stoi(out.substr(at + 10)), 90) << out;
}

// Heartbeats run on the program's clock: with a ping every second and a two-second time-out, the
// server keeps a client of the real program for ten seconds and counts about one ping a second.
// On the virtual clock the script's own events come in the same order.
TEST(SocketIOProgram, HeartbeatsKeepTheSessionOnTheProgramsClock) {
    for (const bool virtualClock : {false, true}) {
        velamo_test::PeerServer server("socketio-1.x", {"--ping-interval", "1000", "--ping-timeout", "2000"});
        ASSERT_NE(server.port(), 0);
        Game game;
        game.bundle.write("src/main.bgp",
                          "var connectedAt = 0, asked = false;\n"
                          "var client = SocketIO.connect('" + server.url("http", "") + "');\n"
                          "client.on('connect', function () { connectedAt = performance.now(); console.log('connect'); });\n"
                          "client.on('disconnect', function () { console.log('disconnect'); });\n"
                          "client.on('pings', function (n) { console.log('pings ' + JSON.parse(n)); console.log('done'); });\n"
                          "function gameTick() {\n"
                          "  if (connectedAt > 0 && !asked && performance.now() - connectedAt >= 10000) {\n"
                          "    asked = true; client.emit('pings');\n"
                          "  }\n"
                          "}\n");
        std::vector<std::string> args;
        if (virtualClock) {
            args.push_back("--virtual-clock");
        }
        const HostRun run = runHostUntil(game.args(args), "JS: done", [] {}, SIGTERM, 60);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> lines = linesWithPrefix(run.out, "JS: ");
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], "JS: connect");
        EXPECT_EQ(lines[2], "JS: done");
        ASSERT_EQ(lines[1].rfind("JS: pings ", 0), 0u) << lines[1];
        if (!virtualClock) {
            const int pings = std::stoi(lines[1].substr(10));
            EXPECT_GE(pings, 8) << run.out;
            EXPECT_LE(pings, 14) << run.out;
        }
    }
}

// A Socket.IO server, the options that make it give up on a client within a few seconds without a
// heartbeat, and the program's clock. The 0.9 server arms its patience (four seconds) when it sends
// its own heartbeat, an interval (three seconds) after the last client heartbeat that found it
// waiting, and ignores one that comes while its interval runs. The client hears of the open
// connection up to a frame after the server did and sends every 0.9 of the patience, checked once
// per frame (so every four seconds here): its first heartbeat comes two seconds before the server's
// patience ends, and each later one three. An interval as long as the client's period would let
// the two phase-lock with no margin at all; a heartbeat counted on the capped frame clock alone
// comes seven seconds too late.
struct ImpatientServer {
    const char* name;
    const char* folder;
    std::vector<std::string> options;
    bool virtualClock;
};

void PrintTo(const ImpatientServer& server, std::ostream* os) { *os << server.name; }

class SlowFrames : public testing::TestWithParam<ImpatientServer> {};

// How long each slow frame takes. Under ASan on a busy machine a frame of a second runs well past
// it, and the server's two seconds are too close: half a second still runs the frame clock at half
// of real time (its step is capped at a quarter of a second).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowFrameMs = 500;
#else
constexpr int kSlowFrameMs = 1000;
#endif

// A game whose every frame takes a second (the frame clock then runs at a quarter of real time, its
// step being capped, or at 1/60 of it on the virtual clock): the heartbeats still go out in time
// and the session stays up ten seconds.
TEST_P(SlowFrames, HeartbeatsKeepTheSessionWithOneSecondFrames) {
    velamo_test::PeerServer server(GetParam().folder, GetParam().options);
    ASSERT_NE(server.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp",
                      "var connectedAt = 0, asked = false;\n"
                      "var client = SocketIO.connect('" + server.url("http", "") + "');\n"
                      "client.on('connect', function () { connectedAt = Date.now(); console.log('connect'); });\n"
                      "client.on('disconnect', function () { console.log('disconnect'); });\n"
                      "client.on('echo', function () { console.log('echo'); console.log('done'); });\n"
                      "function gameTick() {\n"
                      "  for (var until = Date.now() + " + std::to_string(kSlowFrameMs) + "; Date.now() < until;) {}\n"
                      "  if (connectedAt > 0 && !asked && Date.now() - connectedAt >= 10000) {\n"
                      "    asked = true; client.emit('echo', '\"late\"');\n"
                      "  }\n"
                      "}\n");
    std::vector<std::string> args;
    if (GetParam().virtualClock) {
        args.push_back("--virtual-clock");
    }
    const HostRun run = runHostUntil(game.args(args), "JS: done", [] {}, SIGTERM, 60);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = linesWithPrefix(run.out, "JS: ");
    EXPECT_EQ(lines, (std::vector<std::string>{"JS: connect", "JS: echo", "JS: done"})) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    SocketIOProgram, SlowFrames,
    testing::Values(
        ImpatientServer{"v09", "socketio-0.9", {"--heartbeat-interval", "3", "--heartbeat-timeout", "4"}, false},
        ImpatientServer{"v09VirtualClock", "socketio-0.9", {"--heartbeat-interval", "3", "--heartbeat-timeout", "4"}, true},
        ImpatientServer{"v1x", "socketio-1.x", {"--ping-interval", "1000", "--ping-timeout", "2000"}, false},
        ImpatientServer{"v1xVirtualClock", "socketio-1.x", {"--ping-interval", "1000", "--ping-timeout", "2000"}, true}),
    [](const testing::TestParamInfo<ImpatientServer>& info) { return std::string(info.param.name); });

// A server that takes connections on 127.0.0.1 and never answers: the kernel accepts them into
// the backlog of a socket that nobody reads.
class SilentListener {
public:
    SilentListener() : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(_fd, 16) == 0 && ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            _port = ntohs(address.sin_port);
        }
    }
    ~SilentListener() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return _port; }

private:
    int _fd;
    int _port = 0;
};

// A handshake that a server never answers (it fails only at the transfer's idle limit) does not
// hold the handshake of a connection to another server made after it.
TEST(SocketIOProgram, AStalledHandshakeDoesNotHoldAnotherConnection) {
    SilentListener stalled;
    ASSERT_NE(stalled.port(), 0);
    velamo_test::PeerServer server("socketio-1.x", {});
    ASSERT_NE(server.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp",
                      "var stalled = SocketIO.connect('http://127.0.0.1:" + std::to_string(stalled.port()) + "');\n"
                      "stalled.on('error', function () { console.log('stalled error'); });\n"
                      "var live = SocketIO.connect('" + server.url("http", "") + "');\n"
                      "live.on('connect', function () { console.log('live connect'); });\n"
                      "function gameTick() {}\n");
    const HostRun run = runHostUntil(game.args({}), "JS: live connect", [] {}, SIGTERM, 60);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = linesWithPrefix(run.out, "JS: ");
    ASSERT_FALSE(lines.empty()) << run.out;
    EXPECT_EQ(lines.front(), "JS: live connect") << run.out;
}

// The opening handshake of a server that reads the request and never answers ends at the
// WebSocket library's time-out as a failure: error, then close, with readyState 3 in both.
TEST(WebSocketProgram, AnOpeningHandshakeThatNeverCompletesFails) {
    velamo_test::PeerServer server("raw-websocket", {});
    ASSERT_NE(server.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp",
                      "var ws = new WebSocket('" + server.url("ws", "/no-handshake") + "');\n"
                      "ws.onopen = function () { console.log('open'); };\n"
                      "ws.onerror = function () { console.log('error ' + ws.readyState); };\n"
                      "ws.onclose = function () { console.log('close ' + ws.readyState); };\n"
                      "function gameTick() {}\n");
    const HostRun run = runHostUntil(game.args({}), "JS: close", [] {}, SIGTERM, 90);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), (std::vector<std::string>{"JS: error 3", "JS: close 3"})) << run.out;
}

} // namespace
