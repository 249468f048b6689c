// The real velamo-mobile program with --window, on an X server of the test's own (Xvfb): it
// shows what it draws headless, and the window shows exactly its main framebuffer.

#include "ios/HostProcess.h"
#include "shim/window/WindowCapture.h"

#include "velamo/platform/VLImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Picture readPNG(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Picture picture;
    auto* image = new velamo::Image();
    if (!bytes.empty() && image->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int64_t>(bytes.size()))) {
        picture.width = image->getWidth();
        picture.height = image->getHeight();
        picture.rgba.assign(image->getData(), image->getData() + image->getDataLen());
    }
    image->release();
    return picture;
}

std::vector<std::string> scriptLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("JS: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Runs the program until its output shows `marker`, then runs `whileRunning` and, unless
// `stopSignal` is 0, sends it that signal; waits for it to end (killing it after a minute).
HostRun runUntil(const std::vector<std::string>& args, const std::string& marker,
                 const std::function<void()>& whileRunning, int stopSignal = SIGTERM, const std::string& stopAfter = "") {
    return runHostUntil(args, marker, whileRunning, stopSignal, 60, stopAfter);
}

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
    }
    TempDir work;
};

TEST_F(WindowProgram, SampleGameDrawsTheSameFramesInAWindowAsHeadless) {
    const std::vector<std::string> common = {"--bundle", VELAMO_SAMPLE_BUNDLE "/", "--frames", "120",
                                             "--virtual-clock"};
    Picture pictures[2];
    std::vector<std::string> logs[2];
    for (int windowed = 0; windowed < 2; ++windowed) {
        std::vector<std::string> args = common;
        const std::string shot = work.path() + "/shot" + std::to_string(windowed) + ".png";
        args.insert(args.end(), {"--writable", work.path() + "/w" + std::to_string(windowed), "--screenshot", shot});
        if (windowed == 1) {
            args.push_back("--window");
        }
        const HostRun run = runHost(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        pictures[windowed] = readPNG(shot);
        logs[windowed] = scriptLines(run.out);
    }
    EXPECT_EQ(pictures[1].width, 750);
    EXPECT_EQ(pictures[1].height, 1334);
    EXPECT_TRUE(pictures[0].rgba == pictures[1].rgba) << "the windowed frame differs from the headless one";
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_FALSE(logs[1].empty());
}

// Clicks at `where` in the program's window every few seconds until stopped (at most five times):
// on a loaded machine a synthetic click has been seen to go nowhere while the program starts, and
// a later one shows the same mapping.
class Clicker {
public:
    explicit Clicker(const std::string& where)
        : _command("timeout 10 xdotool search --sync --name '^velamo-mobile$' mousemove --sync --window %1 " + where +
                   " click 1") {}
    ~Clicker() { stop(); }

    void start() {
        _thread = std::thread([this] {
            for (int click = 0; click < 5 && !_stopped; ++click) {
                // Its status is not checked: a click that finds the program ended is no fault.
                (void)std::system(_command.c_str());
                for (int waited = 0; waited < 50 && !_stopped; ++waited) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
    }
    void stop() {
        _stopped = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }

private:
    std::string _command;
    std::atomic<bool> _stopped{false};
    std::thread _thread;
};

// A click from outside, as the X server delivers one, reaches the game as a tap at the window pixel
// where it landed, at any scale (touches are in the backing store's pixels).
TEST_F(WindowProgram, AClickReachesTheSampleGameAsATapAtItsPixel) {
    struct Case {
        std::vector<std::string> screen;
        const char* click;
        const char* logged;
    };
    const Case cases[] = {
        {{"--size", "200x300", "--scale", "1"}, "50 250", "JS: tap at 50,250\n"},
        {{}, "100 1200", "JS: tap at 100,1200\n"},  // the default size and scale: 750x1334 pixels
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--window", "--bundle", VELAMO_SAMPLE_BUNDLE "/", "--writable",
                                         work.path() + "/w"};
        args.insert(args.end(), c.screen.begin(), c.screen.end());
        Clicker clicker(c.click);
        const HostRun run = runUntil(args, "JS: bouncer started", [&] { clicker.start(); }, SIGTERM, "JS: tap at");
        clicker.stop();
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> lines = scriptLines(run.out);
        std::vector<std::string> taps;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(taps),
                     [](const std::string& line) { return line.rfind("JS: tap at ", 0) == 0; });
        ASSERT_FALSE(taps.empty()) << c.click << "\n" << run.out;
        for (const std::string& tap : taps) {
            EXPECT_EQ(tap + "\n", c.logged) << c.click;
        }
    }
}

TEST_F(WindowProgram, TheWindowShowsTheMainFramebufferPixelForPixel) {
    // Unequal boxes of unequal colours: a flipped, shifted or scaled picture cannot match.
    work.write("bundle/src/main.bgp",
               "var frames = 0;\n"
               "function gameTick() {\n"
               "  var gl = __gl, SCISSOR = 0x0C11, COLOR = 0x4000;\n"
               "  gl.clearColor(0.1, 0.2, 0.3, 1); gl.clear(COLOR);\n"
               "  gl.enable(SCISSOR);\n"
               "  for (var i = 0; i < 8; i++) {\n"
               "    gl.scissor(i * 37, i * 21, 13 + 5 * i, 7 + 3 * i);\n"
               "    gl.clearColor(i / 8, 1 - i / 8, (i % 3) / 2, 1); gl.clear(COLOR);\n"
               "  }\n"
               "  gl.scissor(0, window.innerHeight - 10, 10, 10); gl.clearColor(1, 1, 1, 1); gl.clear(COLOR);\n"
               "  gl.disable(SCISSOR);\n"
               "  if (++frames === 3) console.log('drawn');\n"
               "}\n");
    const std::string shot = work.path() + "/shot.png";
    std::vector<uint8_t> shown;
    const HostRun run = runUntil({"--window", "--bundle", work.path() + "/bundle/", "--writable", work.path() + "/w",
                                  "--size", "160x100", "--scale", "2", "--screenshot", shot},
                                 "JS: drawn", [&] { shown = window_test::capture("velamo-mobile"); });
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Picture frame = readPNG(shot);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    EXPECT_TRUE(shown == window_test::dropAlpha(frame.rgba.data(), 320 * 200))
        << "the window does not show the main framebuffer (" << shown.size() << " bytes shown)";
}

TEST_F(WindowProgram, ClosingTheWindowEndsTheProgramCleanly) {
    work.write("bundle/src/main.bgp",
               "var ticks = 0;\n"
               "function gameTick() { if (++ticks === 2) console.log('running'); }\n");
    const std::string shot = work.path() + "/shot.png";
    bool asked = false;
    const HostRun run = runUntil({"--window", "--bundle", work.path() + "/bundle/", "--writable", work.path() + "/w",
                                  "--size", "40x30", "--scale", "1", "--screenshot", shot},
                                 "JS: running", [&] { asked = window_test::requestClose("velamo-mobile"); }, 0);
    ASSERT_TRUE(asked) << "no window titled velamo-mobile";
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The orderly end: the VM was cleaned up and the last frame written.
    EXPECT_NE(run.out.find("ScriptEngine::cleanup end"), std::string::npos) << run.out;
    EXPECT_EQ(readPNG(shot).width, 40);
}

TEST_F(WindowProgram, WithoutAnXServerLaunchingFailsWithOneLine) {
    work.write("bundle/src/main.bgp", "");
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":4095", 1); // no server listens there
    const HostRun run = runHost({"--window", "--bundle", work.path() + "/bundle/", "--writable", work.path() + "/w"});
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "velamo-mobile: no GL context: X11: cannot open the display \":4095\" (--window needs an X "
                       "server, e.g. xvfb-run -a scripts/run.sh --window)\n");
}

} // namespace
