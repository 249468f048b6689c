// A game meeting peers that answer faster than its script can take the answers: the real
// velamo-mobile program on the real clock, a flooding WebSocket peer and nginx on 127.0.0.1.

#include "PeerServer.h"
#include "ios/HostProcess.h"
#include "support/LoopbackNginx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The longest a player may wait between two frames while answers pour in.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMaxFrameGapMs = 500;
// XHR answers waiting at once for one of the road's six connections: each counts its idle limit
// from when it was queued, and under ASan on a busy machine two thousand take longer than that.
constexpr int kXhrInFlight = 500;
#else
constexpr double kMaxFrameGapMs = 250;
constexpr int kXhrInFlight = 2000;
#endif

// The velamo-mobile child of this test process, 0 while there is none.
pid_t programChild() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so fields count from its ")".
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos ||
            line.substr(open + 1, close - open - 1) != "velamo-mobile") {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) {
            found = static_cast<pid_t>(std::stol(entry->d_name));
            break;
        }
    }
    closedir(proc);
    return found;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Samples the resident size of the program while it runs and keeps the highest.
class ResidentWatch {
public:
    ResidentWatch()
        : _thread([this] {
              while (!_stop) {
                  const pid_t pid = programChild();
                  const long kib = pid != 0 ? residentKiB(pid) : 0;
                  _peak = std::max(_peak.load(), kib);
                  std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~ResidentWatch() { stop(); }
    void stop() {
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    long peakKiB() const { return _peak; }

private:
    std::atomic<bool> _stop{false};
    std::atomic<long> _peak{0};
    std::thread _thread;
};

// The frame clock as the script sees it: the longest gap between two gameTicks once `armed()`;
// each frame then calls the script's own `everyFrame`, if it has one.
const char* kFrameGapScript = R"(
var lastTick = -1, maxGap = 0;
function gameTick() {
  var now = performance.now();
  if (armed() && lastTick >= 0) maxGap = Math.max(maxGap, now - lastTick);
  lastTick = now;
  if (typeof everyFrame === 'function') everyFrame();
}
)";

double numberAfter(const std::string& out, const std::string& prefix) {
    const std::vector<std::string> lines = linesWithPrefix(out, prefix);
    return lines.empty() ? -1 : std::stod(lines.front().substr(prefix.size()));
}

std::string floodScript(const velamo_test::PeerServer& peer, int milliseconds) {
    return "var ws = new WebSocket('" + peer.url("ws", "/flood/" + std::to_string(milliseconds)) + "');\n" +
           R"(var next = 0, outOfOrder = 0;
function armed() { return next > 0; }
ws.onmessage = function (e) {
  if (e.data.lastIndexOf('end ', 0) === 0) {
    console.log('received ' + next + ' of ' + e.data.slice(4) + ', ' + outOfOrder + ' out of order');
    console.log('gap ' + Math.round(maxGap));
    console.log('done');
    close();
    return;
  }
  if (Number(e.data) !== next) outOfOrder++;
  if (++next === 1000) console.log('flooding');
};
)" + kFrameGapScript;
}

// A peer that writes small messages faster than the script can take them for three seconds: the
// frames keep their rhythm, the program's memory stays bounded (the socket is not read while the
// main thread is behind), and once the peer stops every message has arrived, once and in order.
TEST(FloodProgram, WebSocketFloodKeepsFramesAndMemoryAndLosesNothing) {
    velamo_test::PeerServer peer("raw-websocket", {});
    ASSERT_NE(peer.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp", floodScript(peer, 3000));
    ResidentWatch resident;
    long atFloodStart = 0;
    const HostRun run = runHostUntil(game.args({}), "JS: flooding", [&] { atFloodStart = residentKiB(programChild()); },
                                     0, 90);
    resident.stop();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> received = linesWithPrefix(run.out, "JS: received ");
    ASSERT_EQ(received.size(), 1u) << run.out;
    std::istringstream fields(received.front().substr(13));
    long count = -1;
    long sent = -2;
    std::string of;
    fields >> count >> of >> sent;
    EXPECT_EQ(count, sent) << received.front();
    EXPECT_GT(count, 1000) << received.front();
    EXPECT_NE(received.front().find(", 0 out of order"), std::string::npos) << received.front();
    EXPECT_LT(numberAfter(run.out, "JS: gap "), kMaxFrameGapMs) << run.out;
    // The backlog is bounded, so the flood adds a few MiB; unbounded, it added over 200 MiB. (ASan's
    // quarantine keeps freed memory resident by design, so the figure means nothing there.)
    ASSERT_GT(atFloodStart, 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(resident.peakKiB() - atFloodStart, 48 * 1024) << "at the flood's start " << atFloodStart << " KiB";
#endif
}

// SIGTERM in the middle of a flood ends the program at once, in order and with status 0.
TEST(FloodProgram, SigtermMidFloodEndsTheProgramWithinTwoSeconds) {
    velamo_test::PeerServer peer("raw-websocket", {});
    ASSERT_NE(peer.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp", floodScript(peer, 60000));
    std::chrono::steady_clock::time_point signalled;
    const HostRun run = runHostUntil(
        game.args({}), "JS: flooding",
        [&] {
            // Long enough for an unbounded backlog to build up.
            std::this_thread::sleep_for(2s);
            signalled = std::chrono::steady_clock::now();
        },
        SIGTERM, 90);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_LT(took.count(), 2000);
}

// Ten thousand small XHR answers from nginx, two thousand at a time (kXhrInFlight), the first of
// them piled up behind a long frame of the game's own: the frames after it keep their rhythm while
// the answers are delivered, and every one of them is.
TEST(FloodProgram, TenThousandXhrAnswersKeepTheFramesRhythm) {
    const int port = velamo_test::freeLoopbackPort();
    velamo_test::LoopbackNginx nginx;
    ASSERT_TRUE(nginx.start("  access_log off;\n  keepalive_requests 100000;\n  server {\n    listen 127.0.0.1:" +
                                std::to_string(port) + ";\n    location / { return 200 '{\"n\":1}'; }\n  }\n",
                            {port}));
    Game game;
    game.bundle.write("src/main.bgp", "var base = '" + velamo_test::loopbackUrl(port, "/") + "';\n" +
                                          "var inFlight = " + std::to_string(kXhrInFlight) + ";\n" +
                                          R"(var total = 10000, sent = 0, loaded = 0, failed = 0, busyFrameDone = false, state = 0;
function armed() { return busyFrameDone; }
function request(i) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', base + i);
  xhr.onload = function () {
    // What a game does with an answer: reads it, updates its state and asks for the next.
    var answer = JSON.parse(xhr.responseText);
    for (var k = 0; k < 10000; k++) state = (state + answer.n * k) % 65521;
    if (answer.n === 1) loaded++; else failed++;
    if (sent < total) request(sent++);
  };
  xhr.onerror = function () { failed++; };
  xhr.send();
}
// The first requests go out over a few frames, as a game would send them, then comes a long frame
// of its own (a level loading) while their answers arrive; from its end on, the frames are measured
// until every answer is in.
function everyFrame() {
  if (sent < inFlight) {
    for (var n = 0; n < 500 && sent < inFlight; n++) request(sent++);
  } else if (!busyFrameDone) {
    busyFrameDone = true;
    for (var end = Date.now() + 3000; Date.now() < end;) {}
    lastTick = performance.now();
  } else if (loaded + failed === total) {
    console.log('loaded ' + loaded + ' failed ' + failed);
    console.log('gap ' + Math.round(maxGap));
    close();
  }
}
)" + kFrameGapScript);
    const HostRun run = runHost(game.args({}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(linesWithPrefix(run.out, "JS: loaded 10000 failed 0").size(), 1u) << run.out;
    EXPECT_LT(numberAfter(run.out, "JS: gap "), kMaxFrameGapMs) << run.out;
}

} // namespace
