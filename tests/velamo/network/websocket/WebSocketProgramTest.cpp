#include "PeerServer.h"
#include "ios/HostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

} // namespace
