// The program's window as the platform's application events: what the X server does to the
// window reaches the scripts and the game SDK (its event methods replaced by a preloaded recorder
// that prints "SDK: <event>").

#include "ios/HostProcess.h"
#include "ios/SdkEventRecorder.h"
#include "shim/window/WindowCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using host_process::ScopedChildSetup;

const char* const kRecordingScript = R"(
jsb.onPause = function () { console.log('pause'); };
jsb.onResume = function () { console.log('resume'); };
jsb.onOrientationChanged = function (e) { console.log('orientation ' + e.rotation); };
jsb.onResize = function (e) { console.log('resize ' + e.width + 'x' + e.height); };
var frames = 0;
function gameTick() { if (++frames === 2) console.log('running'); }
)";

class WindowEventsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
        game.bundle.write("src/main.bgp", kRecordingScript);
    }

    // Runs the program in a window of `size` points at scale 1 until its script runs, then does
    // `xdotool` to the window (%1) and ends the program with SIGTERM.
    HostRun run(const std::string& size, const std::string& xdotool, const std::string& orientationMask = {}) {
        std::vector<std::string> environment = sdkEventRecorderEnvironment();
        if (!orientationMask.empty()) {
            environment.push_back("VELAMO_TEST_ORIENTATION_MASK=" + orientationMask);
        }
        ScopedChildSetup setup({environment, {}});
        const std::string command = "xdotool search --sync --name '^velamo-mobile$' " + xdotool + " sleep 0.5";
        return runHostUntil(game.args({"--window", "--size", size, "--scale", "1"}), "JS: running",
                            [&] { EXPECT_EQ(std::system(command.c_str()), 0) << command; }, SIGTERM, 60);
    }

    Game game;
};

TEST_F(WindowEventsProgram, HidingAndShowingTheWindowSendTheApplicationToTheBackgroundAndBack) {
    const HostRun result = run("200x300", "windowunmap --sync %1 sleep 0.3 windowmap --sync %1 sleep 0.3 "
                                          "windowfocus %1");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesWithPrefix(result.out, "SDK: "),
              (std::vector<std::string>{"SDK: applicationDidBecomeActive", "SDK: applicationWillResignActive",
                                        "SDK: applicationDidEnterBackground", "SDK: applicationWillEnterForeground",
                                        "SDK: applicationDidBecomeActive", "SDK: applicationWillTerminate"}))
        << result.out;
    EXPECT_EQ(linesWithPrefix(result.out, "JS: pause"), std::vector<std::string>{"JS: pause"}) << result.out;
    EXPECT_EQ(linesWithPrefix(result.out, "JS: resume"), std::vector<std::string>{"JS: resume"}) << result.out;
}

// A resize that flips the window's aspect turns the screen when the game SDK allows the new side;
// the scripts hear the turn before the window's own size.
TEST_F(WindowEventsProgram, AResizeThatFlipsTheAspectTurnsTheScreenOnlyToAnAllowedSide) {
    const struct {
        const char* name;
        const char* launchSize;
        const char* newSize;
        const char* mask; // empty: the SDK's own answer (portrait, without a channel configuration)
        std::vector<std::string> script;
    } cases[] = {
        {"landscape to portrait, allowed", "300x200", "200 300", "",
         {"JS: orientation 0", "JS: resize 200x300"}},
        {"portrait to landscape, refused", "200x300", "300 200", "", {"JS: resize 300x200"}},
        {"portrait to landscape, allowed", "200x300", "320 200", "24",
         {"JS: orientation 1", "JS: resize 300x200", "JS: resize 320x200"}},
        {"no flip", "200x300", "220 300", "24", {"JS: resize 220x300"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun result = run(c.launchSize, std::string("windowsize --sync %1 ") + c.newSize, c.mask);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        std::vector<std::string> seen;
        for (const auto& line : linesWithPrefix(result.out, "JS: ")) {
            if (line.rfind("JS: orientation", 0) == 0 || line.rfind("JS: resize", 0) == 0) {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(seen, c.script) << result.out;
    }
}

} // namespace
