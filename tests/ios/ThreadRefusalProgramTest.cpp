// The program on a system that refuses threads (tests/support/ThreadRefusal.cpp, preloaded): each
// script call that needs a thread of its own gives its failure answer, and the game runs on.

#include "HostProcess.h"
#include "SdkEventRecorder.h"

#include "support/Loopback.h"
#include "velamo/network/http/StallingServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using velamo_test::StallingServer;

struct RefusedCall {
    const char* name;
    // Run once the game has armed the refusal; `base` is the stalling server's address, `answer(text)`
    // reports what the game was told.
    const char* call;
    // Run in a later frame, with threads given again.
    const char* after;
    std::vector<std::string> lines;
};

void PrintTo(const RefusedCall& call, std::ostream* os) { *os << call.name; }

// A game that arms the refusal, makes the call, and once it has an answer and a later frame has
// run, disarms, runs `after` and closes.
std::string refusingGame(const RefusedCall& call, const std::string& base, const std::string& arm) {
    return "var base = '" + base + "', arm = '" + arm + "';\n" +
           R"(var frame = 0, answeredAt = -1, done = false;
function answer(text) { console.log('answer ' + text); if (answeredAt < 0) answeredAt = frame; }
jsb.FileUtils.getInstance().writeStringToFile('armed', arm);
)" + call.call + R"(
function gameTick() {
  ++frame;
  if (done) return;
  if (answeredAt >= 0 && frame >= answeredAt + 2) {
    done = true;
    jsb.FileUtils.getInstance().removeFile(arm);
    )" + call.after + R"(
    console.log('next frame');
    close();
  } else if (frame > 600) {
    done = true;
    console.log('no answer');
    close();
  }
}
)";
}

// 0.2 s of mono tone, made by sox.
void writeTone(const Game& game) {
    game.bundle.write("res/.keep", "");
    const std::string command = "sox -q -V1 -n -r 22050 -c 1 -b 16 '" + game.bundle.path() + "/res/tone.wav' synth 0.2 sine 330";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class ThreadRefusalProgram : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(ThreadRefusalProgram, TheCallGivesItsFailureAnswerAndTheNextFrameRuns) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    writeTone(game);
    if (HasFatalFailure()) {
        return;
    }
    const std::string path = "/silent/" + std::string(GetParam().name);
    game.bundle.write("project.manifest", "{\"version\":\"1.0\",\"packageUrl\":\"" + server->url("/silent/") +
                                              "\",\"remoteManifestUrl\":\"" + server->url(path) + "\",\"assets\":{}}");
    const std::string arm = game.writable.path() + "/refuse-threads";
    game.bundle.write("src/main.bgp", refusingGame(GetParam(), server->url(path), arm));
    host_process::ScopedChildSetup setup({[&] {
        std::vector<std::string> environment = preloadEnvironment(VELAMO_THREAD_REFUSAL);
        environment.push_back("VELAMO_TEST_REFUSE_THREADS=" + arm);
        return environment;
    }(), {}});
    const HostRun run = runHost(game.args({}), {}, 0, 60);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> expected;
    for (const std::string& line : GetParam().lines) {
        expected.push_back("JS: " + line);
    }
    expected.push_back("JS: next frame");
    std::vector<std::string> seen;
    for (const std::string& line : linesWithPrefix(run.out, "JS: ")) {
        if (line.rfind("JS: answer ", 0) == 0 || line.rfind("JS: again ", 0) == 0 || line == "JS: next frame" ||
            line == "JS: no answer") {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected) << run.out << run.err;
    // Refused before any connection: nothing reached the server.
    EXPECT_FALSE(server->received(path));
}

const RefusedCall kRefusedCalls[] = {
    {"Play2d", "answer('play2d ' + jsb.AudioEngine.play2d('res/tone.wav'));",
     "console.log('again ' + (jsb.AudioEngine.play2d('res/tone.wav') >= 0));", {"answer play2d -1", "again true"}},
    {"Preload", "jsb.AudioEngine.preload('res/tone.wav', function (ok) { answer('preload ' + ok); });", "",
     {"answer preload false"}},
    {"XMLHttpRequest",
     "var x = new XMLHttpRequest(); x.open('GET', base);"
     "x.onerror = function () { answer('error ' + x.readyState + ' ' + x.status); };"
     "x.onloadend = function () { answer('loadend'); }; x.onload = function () { answer('load'); };"
     "x.send();",
     "", {"answer error 1 0", "answer loadend"}},
    {"WebSocket",
     "var w = new WebSocket(base.replace('http:', 'ws:'));"
     "w.onerror = function () { answer('error ' + w.readyState); };"
     "w.onclose = function () { answer('close'); }; w.onopen = function () { answer('open'); };",
     "", {"answer error 3", "answer close"}},
    {"Downloader",
     "var d = new jsb.Downloader();"
     "d.setOnTaskError(function (t, code, internal, text) { answer('error ' + code + ' ' + text); });"
     "d.createDownloadFileTask(base, 'dl/file.bin', 'file');",
     "", {"answer error -3 Downloader: cannot start the network thread: Resource temporarily unavailable"}},
    {"HotUpdate",
     "var am = new jsb.AssetsManager('project.manifest', jsb.FileUtils.getInstance().getWritablePath() + 'hot/');"
     "am.setEventCallback(function (e) { answer('event ' + e.getEventCode()); });"
     "am.update();",
     "", {"answer event 1"}},
};

INSTANTIATE_TEST_SUITE_P(ScriptCalls, ThreadRefusalProgram, ::testing::ValuesIn(kRefusedCalls),
                         [](const ::testing::TestParamInfo<RefusedCall>& info) { return std::string(info.param.name); });

// Refused from the first instruction on: the signal watcher, the network monitor, the sound
// output's and GL driver's openers, the image decoding pool and both debugger threads. The
// debugger says it could not start, images still load and the game plays its frames.
TEST(ThreadRefusalProgramStart, EveryThreadOfOursRefusedTheGameStillPlaysAndTheDebuggerSaysWhy) {
    Game game;
    game.bundle.write("res/.keep", "");
    const std::string convert = "convert -size 3x2 xc:red '" + game.bundle.path() + "/res/red.png'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    // Images decode without the decoding pool's threads.
    game.bundle.write("src/main.bgp",
                      "jsb.loadImage('res/red.png', function (info) { console.log('image ' + info.width + 'x' + info.height); });\n"
                      "var frame = 0;\nfunction gameTick() { if (++frame === 30) console.log('frame 30'); }\n");
    const std::string arm = game.writable.path() + "/refuse-threads";
    std::ofstream(arm) << "armed\n";
    std::vector<std::string> environment = preloadEnvironment(VELAMO_THREAD_REFUSAL);
    environment.push_back("VELAMO_TEST_REFUSE_THREADS=" + arm);
    host_process::ScopedChildSetup setup({environment, {}});
    const int port = velamo_test::freeLoopbackPort();
    const HostRun run = runHost(game.args({"--frames", "30", "--debugger", "127.0.0.1:" + std::to_string(port)}), {}, 0, 60);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: frame 30").size(), 1u) << run.out;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: image 3x2").size(), 1u) << run.out;
    EXPECT_EQ(linesWithPrefix(run.err, "Starting inspector on 127.0.0.1:" + std::to_string(port) +
                                           " failed: Resource temporarily unavailable")
                  .size(),
              1u)
        << run.err;
}

} // namespace
