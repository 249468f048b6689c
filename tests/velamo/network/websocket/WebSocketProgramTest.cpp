#include "PeerServer.h"

#include <gtest/gtest.h>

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

} // namespace
