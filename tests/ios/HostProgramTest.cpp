// Runs the real velamo-mobile program on small bundles written by each test.

#include "HostProcess.h"

#include "velamo/platform/VLImage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The tick time of frame k at 60 Hz in exact virtual time, as the script prints it.
std::string tickText(int frame) {
    char text[32];
    // The division is done on whole microseconds and cuts off, so frame 1 is 16666 us and prints
    // 16.666, not 16.667; frame 3 prints 50.000. The LL constant widens the product before it
    // could overflow an int.
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(frame * 1000000LL / 60) / 1000.0);
    return text;
}

// The expected size is points times scale: 375x667 at 2 gives 750x1334, and 414x896 at 3 gives
// 1242x2688. The main script sees nativeMark as a number only if src/native.bgp ran first and both
// share one global scope.
TEST(HostProgram, StartScriptsRunInOrderAfterModulesWithScreenSizeInPixels) {
    struct Case {
        const char* size;
        const char* scale;
        const char* expected;
    };
    for (const Case& c : {Case{"375x667", "2", "750x1334"}, Case{"414x896", "3", "1242x2688"}}) {
        Game game;
        game.bundle.write("src/native.bgp",
                          "var nativeMark = 1;\n"
                          "console.log('native ' + window.innerWidth + 'x' + window.innerHeight + ' ' +"
                          " typeof jsb + ' ' + typeof __gl + ' ' + typeof require);\n");
        game.bundle.write("src/main.bgp", "console.log('main ' + typeof nativeMark);\n");
        const HostRun run = runHost(game.args({"--size", c.size, "--scale", c.scale, "--frames", "2", "--virtual-clock"}));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // The native script prints these types while it is being evaluated, so jsb, __gl and
        // require must exist before the first start script runs.
        const std::vector<std::string> expected = {
            std::string("JS: native ") + c.expected + " object object function", "JS: main number"};
        EXPECT_EQ(linesWithPrefix(run.out, "JS: "), expected) << run.out;
    }
}

TEST(HostProgram, VirtualClockGivesExactlyTheRequestedTicksAtExactTimes) {
    Game game;
    game.bundle.write("src/main.bgp", "function gameTick(ms) { console.log('tick ' + ms.toFixed(3)); }\n");
    const HostRun run = runHost(game.args({"--frames", "7", "--virtual-clock"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> expected;
    // Counting starts at 1 because the first tick comes one frame after time zero: 16.666, 33.333,
    // and so on to 116.666 for frame 7. The whole list is compared, so an eighth tick fails as
    // well.
    for (int frame = 1; frame <= 7; ++frame) {
        expected.push_back("JS: tick " + tickText(frame));
    }
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), expected);
}

// performance.now() reads the clock of the game tick, so inside a frame both give the same time
// and a virtual-clock run repeats exactly; a rate beyond the display's runs at the display's.
TEST(HostProgram, PerformanceNowAndTheTickReadOneClockAtABoundedRate) {
    Game game;
    game.bundle.write("src/main.bgp",
                      "jsb.setPreferredFramesPerSecond(1e20);\n"
                      "function gameTick(ms) { console.log('tick ' + ms.toFixed(3) + ' now ' +"
                      " performance.now().toFixed(3)); }\n");
    std::vector<std::string> expected;
    for (int frame = 1; frame <= 3; ++frame) {
        char line[64];
        // The script asks for 1e20 frames per second and must get 120, the rate that gives 8.333,
        // 16.666 and 25.000 ms for the three frames.
        std::snprintf(line, sizeof line, "%.3f", static_cast<double>(frame * 1000000LL / 120) / 1000.0);
        expected.push_back(std::string("JS: tick ") + line + " now " + line);
    }
    // Both runs are held against the same list, so a time that differs from one run to the next
    // fails even if it is right once.
    for (int run = 0; run < 2; ++run) {
        const HostRun host = runHost(game.args({"--frames", "3", "--virtual-clock"}), {}, 0, 60);
        ASSERT_EQ(host.exitStatus, 0) << host.err;
        EXPECT_EQ(linesWithPrefix(host.out, "JS: "), expected) << host.out;
    }
}

// Without --frames and --virtual-clock the program runs in real time until it is signalled. The
// script asks for the largest 32-bit signed rate; a loop kept too busy with frames to notice
// SIGTERM would be killed at the 60 second limit. The script prints a single line, which is also
// the marker that releases the signal.
TEST(HostProgram, HighestFrameRateStillStopsOnSigterm) {
    Game game;
    game.bundle.write("src/main.bgp",
                      "jsb.setPreferredFramesPerSecond(2147483647);\n"
                      "var said = false;\n"
                      "function gameTick() { if (!said) { said = true; console.log('running'); } }\n");
    const HostRun run = runHost(game.args({}), "JS: running", SIGTERM, 60);
    // Zero means that the program handled the signal and exited by itself. Death by SIGTERM, or by
    // the SIGKILL of the timeout, would show up here.
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

// The simulated screen has the scale of --scale: pixel ratio, density (163 dots per inch per
// unit of scale on a phone) and the safe area in pixels follow it.
TEST(HostProgram, DeviceFactsFollowTheScale) {
    struct Case {
        const char* scale;
        const char* expected;
    };
    // All three facts scale together: at 3 the density is 163 * 3 = 489 and the width in pixels is
    // 400 * 3 = 1200.
    for (const Case& c : {Case{"1", "ratio 1 dpi 163 width 400"}, Case{"2", "ratio 2 dpi 326 width 800"},
                          Case{"3", "ratio 3 dpi 489 width 1200"}}) {
        Game game;
        game.bundle.write("src/main.bgp",
                          "console.log('ratio ' + jsb.Device.getDevicePixelRatio() + ' dpi ' + jsb.Device.getDPI() +"
                          " ' width ' + window.innerWidth);\n");
        const HostRun run = runHost(game.args({"--size", "400x300", "--scale", c.scale, "--frames", "1", "--virtual-clock"}));
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(linesWithPrefix(run.out, "JS: "), std::vector<std::string>{std::string("JS: ") + c.expected})
            << "scale " << c.scale;
    }
}

TEST(HostProgram, StartUpFailuresPrintOneLineAndExitNonZero) {
    Game game;
    // A file that is no start script: the bundle directory exists, so the second case gets past
    // the directory check and fails on the scripts.
    game.bundle.write("assets/readme.txt", "no scripts here\n");
    const std::string missing = game.bundle.path() + "/absent";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    // The expected messages end the path with a slash that the arguments don't have: the program
    // reports the directory in its own normalized form.
    const std::vector<Case> cases = {
        {{"--bundle", missing, "--writable", game.writable.path()}, 1,
         "velamo-mobile: bundle directory not found: " + missing + "/\n"},
        {{"--bundle", game.bundle.path(), "--writable", game.writable.path()}, 1,
         "velamo-mobile: the bundle has no start script (src/native.bgp or src/main.bgp): " + game.bundle.path() +
             "/\n"},
    };
    for (const Case& c : cases) {
        const HostRun run = runHost(c.args);
        EXPECT_EQ(run.exitStatus, c.status);
        // The whole of standard error is compared, not searched, so a second line of any kind
        // breaks the test.
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
}

TEST(HostProgram, BadCommandLinesAreRefusedWithUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--frames", "0"}, {"--size", "100"}, {"--scale", "-1"}, {"--debugger", "localhost"}, {"--bogus"},
             {"--bundle"}, {"--size", "1x1", "--scale", "0.1", "--frames", "2", "--virtual-clock"},
             {"--size", "2x2", "--scale", "0.2"}}) {
        const HostRun run = runHost(args);
        // Status 2 sets a bad command line apart from a start-up failure, which ends with 1.
        EXPECT_EQ(run.exitStatus, 2) << args[0];
        EXPECT_NE(run.err.find("velamo-mobile: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: velamo-mobile"), std::string::npos);
    }
}

TEST(HostProgram, OneMissingStartScriptIsReportedAndTheOtherStillRuns) {
    for (const std::string present : {"native", "main"}) {
        Game game;
        game.bundle.write("src/" + present + ".bgp", "console.log('ran " + present + "');\n");
        const std::string absent = present == "native" ? "main" : "native";
        const HostRun run = runHost(game.args({"--frames", "2", "--virtual-clock"}));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(linesWithPrefix(run.out, "JS: "), std::vector<std::string>{"JS: ran " + present});
        // The missing script is named on standard error although the run succeeds with status 0.
        // Only when both scripts are missing does the program refuse to start.
        EXPECT_NE(run.err.find("src/" + absent + ".bgp"), std::string::npos) << run.err;
    }
}

// A start script that is there but fails names its real line and column, the frames still run,
// and the run ends with status 1; an empty one is no failure.
TEST(HostProgram, AStartScriptThatFailsToEvaluateIsLocatedAndEndsTheRunWithStatus1) {
    // Prints on the third of the four frames requested below, which proves that frames go on after
    // a start script has failed. Each case puts it into the script that does evaluate.
    const std::string ticker = "var ticks = 0;\n"
                               "function gameTick() { if (++ticks === 3) console.log('three frames'); }\n";
    struct Case {
        const char* name;
        std::string native;
        std::string main;
        int status;
        std::string errorLine;
        std::vector<std::string> js;
    };
    // Lines and columns count from 1. In "var c = );" the bracket is the ninth character, hence
    // 3:9; the throw stands behind four spaces on the third line, hence 3:5.
    const std::vector<Case> cases = {
        {"syntax error in main", ticker, "var a = 1;\nvar b = 2;\nvar c = );\n", 1,
         "ERROR: Uncaught SyntaxError: Unexpected token ')', location: src/main.bgp:3:9\n",
         {"JS: three frames"}},
        {"uncaught throw in native", "var n = 1;\n\n    throw new Error('boom');\n", "console.log('main ran');\n" + ticker,
         1, "ERROR: Uncaught Error: boom, location: src/native.bgp:3:5\n", {"JS: main ran", "JS: three frames"}},
        {"empty native", "", "console.log('main ran');\n" + ticker, 0, "", {"JS: main ran", "JS: three frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        // The file is written even when its text is empty, so that case tests an empty script and
        // not a missing one.
        game.bundle.write("src/native.bgp", c.native);
        game.bundle.write("src/main.bgp", c.main);
        const HostRun run = runHost(game.args({"--frames", "4", "--virtual-clock"}));
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        EXPECT_EQ(linesWithPrefix(run.out, "JS: "), c.js) << run.out;
        if (!c.errorLine.empty()) {
            EXPECT_NE(run.err.find(c.errorLine), std::string::npos) << run.err;
        }
    }
}

// The script restarts on its second tick, and the new VM loads the same files and does so again.
// Five frames therefore split into 2 + 2 + 1 over three VMs. The "undefined" type of leftover
// shows that no global survives.
TEST(HostProgram, RestartVMRunsTheWholeStartAgainInAFreshVM) {
    Game game;
    game.bundle.write("src/native.bgp", "console.log('native ' + typeof leftover + ' ' + window.innerWidth);\n");
    game.bundle.write("src/main.bgp",
                      "var leftover = 1; var ticks = 0;\n"
                      "function gameTick(ms) {\n"
                      "  ticks++; console.log('tick ' + ms.toFixed(3));\n"
                      "  if (ticks === 2) { __restartVM(); console.log('restart returned'); }\n"
                      "}\n");
    const HostRun run = runHost(game.args({"--size", "10x20", "--scale", "1", "--frames", "5", "--virtual-clock"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // "restart returned" comes before the next "native" line: __restartVM() returns to its caller,
    // and the new start happens later.
    const std::vector<std::string> firstVM = {"JS: native undefined 10", "JS: tick " + tickText(1),
                                              "JS: tick " + tickText(2), "JS: restart returned"};
    std::vector<std::string> expected;
    for (int vm = 0; vm < 2; ++vm) {
        expected.insert(expected.end(), firstVM.begin(), firstVM.end());
    }
    // The third VM gets only the fifth frame. Its tick prints 16.666 again, as the tick time
    // starts anew with each VM.
    expected.push_back("JS: native undefined 10");
    expected.push_back("JS: tick " + tickText(1));
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), expected) << run.err;
}

// Each VM leaves one GL object of every kind in use: its program current (shaders attached), its
// own framebuffer bound with a texture and a renderbuffer attached, a buffer feeding an attribute.
// The restart must delete them all and hand the next VM the screen and no program.
TEST(HostProgram, RestartVMDeletesEveryGLObjectTheScriptHeldAndHandsOverTheScreen) {
    Game game;
    game.bundle.write("src/main.bgp", R"JS(
var gl = __gl, ticks = 0, kept = null;
function shader(type, source) {
  var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
}
function holdEveryKind() {
  var program = gl.createProgram();
  gl.attachShader(program, shader(0x8B31, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
  gl.attachShader(program, shader(0x8B30, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }"));
  gl.bindAttribLocation(program, 0, "p"); gl.linkProgram(program); gl.useProgram(program);
  var buffer = gl.createBuffer(); gl.bindBuffer(0x8892, buffer);
  gl.bufferData(0x8892, new Float32Array([-1, -1, 3, -1, -1, 3]), 0x88E4);
  gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0);
  var texture = gl.createTexture(); gl.bindTexture(0x0DE1, texture);
  gl.texImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, 0x1401, null, 0);
  var renderbuffer = gl.createRenderbuffer(); gl.bindRenderbuffer(0x8D41, renderbuffer);
  gl.renderbufferStorage(0x8D41, 0x81A5, 4, 4);
  var framebuffer = gl.createFramebuffer(); gl.bindFramebuffer(0x8D40, framebuffer);
  gl.framebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, texture, 0);
  gl.framebufferRenderbuffer(0x8D40, 0x8D00, 0x8D41, renderbuffer);
  gl.drawArrays(4, 0, 3);
  return [program, buffer, texture, renderbuffer, framebuffer];
}
function gameTick() {
  ticks++;
  if (ticks === 1) {
    console.log('start ' + gl.getParameter(0x8CA6 /* FRAMEBUFFER_BINDING */) + ' ' +
                gl.getParameter(0x8B8D /* CURRENT_PROGRAM */));
    kept = holdEveryKind();
    console.log('holding, error ' + gl.getError());
  } else if (ticks === 2) {
    __restartVM();
  }
}
)JS");
    // Five frames give three VMs: ticks 1 and 2, ticks 1 and 2, then tick 1. The third still holds
    // its objects when the run ends.
    const HostRun run = runHost(game.args({"--size", "10x20", "--scale", "1", "--frames", "5", "--virtual-clock"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The screen's framebuffer has no script object (undefined); no program is null.
    std::vector<std::string> expected;
    // The second and third "start" lines are the real check: a framebuffer or program left bound
    // by the VM before would show there instead of "undefined null".
    for (int vm = 0; vm < 3; ++vm) {
        expected.push_back("JS: start undefined null");
        expected.push_back("JS: holding, error 0");
    }
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), expected) << run.err;
    for (const char* kind : {"Texture", "Buffer", "Renderbuffer", "Framebuffer", "Program", "Shader"}) {
        const std::string line = std::string("Destroy WebGL") + kind + " (";
        // Two restarts delete at least two objects of each kind, and four shaders, since every
        // program has a vertex and a fragment shader. The counts are lower bounds because the
        // third VM's objects may be reported too. Wrapping "Shader" in a std::string compares
        // text, not pointers.
        EXPECT_GE(linesWithPrefix(run.out, line).size(), kind == std::string("Shader") ? 4u : 2u) << kind << run.out;
    }
}

TEST(HostProgram, CloseEndsTheProcessAtOnce) {
    Game game;
    game.bundle.write("src/main.bgp",
                      "var ticks = 0;\n"
                      "function gameTick() { ticks++; console.log('tick ' + ticks); if (ticks === 2) close(); }\n");
    // Ten frames are requested, so the run can end after two ticks only through close().
    const HostRun run = runHost(game.args({"--frames", "10", "--virtual-clock"}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), (std::vector<std::string>{"JS: tick 1", "JS: tick 2"}));
}

// The window library and everything it brings (sound servers, display protocols, input methods)
// cost every start their loading and relocation: a headless run, as a player's device never
// opens a window of ours, must not map them. The loader itself reports what it maps.
TEST(HostProgram, HeadlessRunNeverLoadsTheWindowLibrary) {
    Game game;
    game.bundle.write("src/main.bgp", "console.log('ran');\n");
    // LD_DEBUG=files makes the dynamic loader report each library it handles on standard error.
    // The setup must stay in scope until runHost has started the child; the empty second member
    // means no launcher.
    host_process::ScopedChildSetup setup({{"LD_DEBUG=files"}, {}});
    const HostRun run = runHost(game.args({"--frames", "1", "--virtual-clock"}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("JS: ran"), std::string::npos) << run.out;
    // A control for the check below: without a report that names libEGL, the absence of libSDL2
    // would prove nothing.
    ASSERT_NE(run.err.find("file=libEGL.so.1"), std::string::npos) << "no report of the loaded libraries";
    EXPECT_EQ(run.err.find("libSDL2"), std::string::npos) << "a headless run loaded the window library";
}

TEST(HostProgram, StopsCleanlyOnSigtermAndSigint) {
    for (const int signal : {SIGTERM, SIGINT}) {
        Game game;
        game.bundle.write("src/main.bgp",
                          "var said = false;\n"
                          "function gameTick() { if (!said) { said = true; console.log('running'); } }\n");
        // The signal goes out only once a tick has printed, so it meets a program whose frame loop
        // is already running.
        const HostRun run = runHost(game.args({}), "JS: running", signal);
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
    }
}

TEST(HostProgram, ScreenshotHoldsTheLastFrame) {
    Game game;
    game.bundle.write("src/main.bgp",
                      "function gameTick() {\n"
                      "  if (typeof __gl.clearColor === 'function') {\n"
                      "    __gl.clearColor(1, 0, 0, 1); __gl.clear(0x4000 /* COLOR_BUFFER_BIT */); console.log('cleared');\n"
                      "  }\n"
                      "}\n");
    // Lies in the game's writable folder, so it is removed together with the game at the end of
    // the test.
    const std::string png = game.writable.path() + "/shot.png";
    const HostRun run =
        runHost(game.args({"--size", "20x10", "--scale", "1", "--frames", "2", "--virtual-clock", "--screenshot", png}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The image is reference counted, so it is created on the heap and given up with release(),
    // not delete.
    auto* image = new velamo::Image();
    std::ifstream file(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(image->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int64_t>(bytes.size())));
    EXPECT_EQ(image->getWidth(), 20);
    EXPECT_EQ(image->getHeight(), 10);
    // Makes sure that the script really issued the clear, so that a wrong colour below speaks
    // about the screenshot and not about the script.
    ASSERT_NE(run.out.find("JS: cleared"), std::string::npos) << run.out;
    {
        // The first pixel as red, green, blue and alpha bytes: clearColor(1, 0, 0, 1) must come
        // back as 255, 0, 0, 255.
        const unsigned char* pixel = image->getData();
        EXPECT_EQ(pixel[0], 255);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[2], 0);
        EXPECT_EQ(pixel[3], 255);
    }
    image->release();
}

} // namespace
