// In a window, with a web page open in the channel SDK's agreement dialog beside every other
// subsystem at work, the program still ends with status 0 by SIGTERM, by SIGINT and when the
// window is closed.

#include "ios/LiveGame.h"
#include "ios/window/SdkDialogWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

// The web engine's own leak suppressions (WebEngineSanitizerDefaults.cpp).
extern "C" const char* __lsan_default_suppressions();

namespace {

using namespace sdk_window;

struct WindowEnd {
    const char* name;
    int signal; // 0: the window is closed
};

void PrintTo(const WindowEnd& end, std::ostream* out) { *out << end.name; }

class OrderlyExitWindowProgram : public ::testing::TestWithParam<WindowEnd> {
protected:
    void SetUp() override {
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
    }
};

// Under ASan the program that loads the web engine gets that engine's suppressions beside the
// ones every test has (a later suppressions file replaces an earlier one).
host_process::ChildSetup webEngineLeaksSuppressed(const TempDir& dir) {
    std::ifstream common(VELAMO_SOURCE_DIR "/tests/lsan.supp");
    const std::string text((std::istreambuf_iterator<char>(common)), std::istreambuf_iterator<char>());
    dir.write("lsan.supp", text + __lsan_default_suppressions());
    const char* old = std::getenv("LSAN_OPTIONS");
    const std::string options = old != nullptr && old[0] != '\0' ? std::string(old) + ":" : "";
    return {{"LSAN_OPTIONS=" + options + "suppressions=" + dir.path() + "/lsan.supp"}, {}};
}

// Whether the channel server was asked for `path` within 30 s.
bool requested(const live_game::Peers& peers, const std::string& path) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (live_game::http(peers.channel.port(), "/__requests").find("\"" + path + "\"") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_P(OrderlyExitWindowProgram, EndsWithStatusZeroWithAWebPageOpen) {
    live_game::Peers peers;
    ASSERT_TRUE(peers.start());
    ASSERT_EQ(live_game::http(peers.channel.port(), "/__script",
                              R"({"/useragreement.html": [{"raw": "<html><body>terms</body></html>"}]})"),
              "{}");
    Game game;
    TempDir settings;
    host_process::ScopedChildSetup suppressed(webEngineLeaksSuppressed(settings));
    // Once all is live the login dialog opens; its user agreement link opens the web page.
    peers.writeGame(game, "function whenLive() { bridge.callStaticMethod('KestrunSDKN', 'login'); }\n");
    const WindowEnd& end = GetParam();
    bool pageAsked = false;
    bool closeAsked = false;
    const HostRun run = runHostUntil(
        game.args(windowArguments()), "JS: all live",
        [&] {
            // The login panel's inside is white once it is drawn.
            captureShowing(kPanelX + 290, kPanelY + 230, {255, 255, 255});
            EXPECT_TRUE(xdotool({clickInPanel(150, 165)}));
            pageAsked = requested(peers, "/useragreement.html");
            closeAsked = end.signal == 0 && window_test::requestClose("velamo-mobile");
        },
        end.signal, 120);
    EXPECT_TRUE(pageAsked) << run.out << run.err;
    EXPECT_TRUE(end.signal != 0 || closeAsked) << "no window titled velamo-mobile";
    EXPECT_EQ(run.termSignal, 0) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Ends, OrderlyExitWindowProgram,
                         ::testing::Values(WindowEnd{"SIGTERM", SIGTERM}, WindowEnd{"SIGINT", SIGINT},
                                           WindowEnd{"WindowClosed", 0}),
                         [](const ::testing::TestParamInfo<WindowEnd>& info) { return std::string(info.param.name); });

} // namespace
