// The real velamo-mobile program with --window on Xvfb: the SDK's login dialog and the native
// input box are drawn over the game where the view tree puts them, and synthetic X input typed
// and clicked into them reaches the game, through the loopback channel and maker servers.

#include "ios/window/SdkDialogWindow.h"

#include <gtest/gtest.h>

namespace {

using namespace sdk_window;

// The game under every dialog: a green screen.
const char* const kGreenGame = "function gameTick() { __gl.clearColor(0, 1, 0, 1); __gl.clear(0x4000); }\n";

struct ExpectedPixel {
    const char* what;
    int x, y;
    Pixel colour;
};

template <size_t N> void expectPixels(const std::vector<uint8_t>& shown, const ExpectedPixel (&expected)[N]) {
    for (const auto& e : expected) {
        const Pixel p = pixelAt(shown, e.x, e.y);
        EXPECT_TRUE(near(p, e.colour)) << e.what << " at " << e.x << "," << e.y << ": " << p[0] << "," << p[1] << ","
                                       << p[2];
    }
}

class ViewTreeWindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
    }

    HostRun run(const std::string& marker, const std::function<void()>& whileRunning) {
        return runHostUntil(game.args(windowArguments()), marker, whileRunning, 0, 90);
    }

    Game game;
};

// Signs in through the drawn login dialog, then drags the channel's float button from the right
// edge to the left and taps it out and again, which signs the player out.
TEST_F(ViewTreeWindowProgram, LoginDialogIsDrawnWhereTheTreeSaysAndTypedIntoAndTappedThroughX) {
    sorvik_test::LoopbackServer channel("sorvik_channel", sorvik_test::kTable);
    sorvik_test::LoopbackServer maker("qv_maker", "k3y");
    ASSERT_TRUE(channel.running() && maker.running());
    channel.script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "e": "1700", "d": "sig", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    maker.script(R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}],
        "/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 0}}],
        "/api/member/loginOut": [{"json": {"code": 1}}]})");
    writeSdkSettings(game, channel.root(), maker.root(), sorvik_test::kTable);
    game.bundle.write("src/main.bgp",
                      std::string(kGreenGame) +
                          "var bridge = new JavaScriptObjCBridge();\n"
                          "jsb.__CALLGAME = function (callback, param) {\n"
                          "  if (callback === 'init') { bridge.callStaticMethod('KestrunSDKN', 'login');\n"
                          "                             console.log('login asked'); }\n"
                          "  if (callback === 'login') console.log('logged in ' + param);\n"
                          "  if (callback === 'logout') { console.log('logged out'); close(); }\n"
                          "};\n"
                          "bridge.callStaticMethod('KestrunSDKN', 'initSdk:', JSON.stringify({\n"
                          "  initSucceed: \"'init'\", loginSucceed: \"'login'\", logoutSucceed: \"'logout'\" }));\n");
    std::vector<uint8_t> shown, floatShown;
    const HostRun result = run("JS: login asked", [&] {
        // The panel's inside is white; the backdrop darkens the green game to 80 %.
        shown = captureShowing(kPanelX + 290, kPanelY + 230, {255, 255, 255});
        EXPECT_TRUE(xdotool({clickInPanel(185, 60), "type --delay 30 alice", clickInPanel(170, 110),
                             "type --delay 30 pw-secret", clickInPanel(45, 165), clickInPanel(150, 270)}));
        // Signed in, the float button (white at 0.8) tucks half behind the right edge, mid-height.
        floatShown = captureShowing(kWidth - 10, kHeight / 2 + 20, {204, 255, 204});
        // Dropped near the top left, it snaps to the left edge and a second later tucks there,
        // centred 100 down: the first tap brings it out, the second signs out.
        EXPECT_TRUE(xdotool({pointTo(kWidth - 10, kHeight / 2 + 20) + " mousedown 1", pointTo(300, 200),
                             pointTo(100, 100) + " mouseup 1"}));
        captureShowing(5, 100, {204, 255, 204});
        EXPECT_TRUE(xdotool({pointTo(8, 100) + " click 1 sleep 0.3", pointTo(20, 100) + " click 1"}));
    });
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("JS: logged in {\"app_id\":\"g1\",\"bundle_id\":\"com.example.game\",\"token\":\"mtok\","
                              "\"user_id\":\"m-7\"}"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("JS: logged out"), std::string::npos) << "the float button was dragged and tapped";
    const ExpectedPixel expected[] = {
        {"backdrop over the game", 20, 20, {0, 204, 0}},
        {"backdrop just left of the panel", kPanelX - 1, kPanelY + 150, {0, 204, 0}},
        {"panel at its left edge", kPanelX, kPanelY + 150, {255, 255, 255}},
        {"panel inside", kPanelX + 290, kPanelY + 230, {255, 255, 255}},
        {"panel's rounded top left corner", kPanelX, kPanelY, {0, 204, 0}},
        {"panel's top edge beside the corner", kPanelX + 150, kPanelY, {255, 255, 255}},
        {"blue submit button", kPanelX + 110, kPanelY + 255, {0, 0, 255}},
        {"backdrop below the panel", kPanelX + 150, kPanelY + 300, {0, 204, 0}},
    };
    expectPixels(shown, expected);
    const ExpectedPixel tucked[] = {{"float button tucked at the right edge", kWidth - 10, kHeight / 2 + 20, {204, 255, 204}}};
    expectPixels(floatShown, tucked);
    rapidjson::Document requests = channel.requests();
    ASSERT_TRUE(requests.IsArray() && !requests.Empty());
    const auto& login = requests[0];
    EXPECT_STREQ(login["path"].GetString(), "/sdkmini/login/dologin");
    ASSERT_TRUE(login["members"].IsObject());
    EXPECT_STREQ(login["members"]["z"].GetString(), "alice") << "the account typed into the drawn field";
}

TEST_F(ViewTreeWindowProgram, InputBoxIsDrawnAtTheBottomAndTypedIntoThroughX) {
    game.bundle.write("src/main.bgp",
                      std::string(kGreenGame) +
                          "jsb.onTextInput = function (event, text) {\n"
                          "  console.log(event + ' [' + text + ']');\n"
                          "  if (event === 'complete') close();\n"
                          "};\n"
                          "jsb.showInputBox({ defaultValue: 'a', maxLength: 20, multiple: false, confirmType: 'done' });\n"
                          "console.log('box shown');\n");
    std::vector<uint8_t> shown;
    const HostRun result = run("JS: box shown", [&] {
        shown = captureShowing(200, kHeight - 20, {255, 255, 255});
        EXPECT_TRUE(xdotool({"type --delay 30 hellp", "key BackSpace", "type o", "key Return"}));
    });
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("JS: input [ahellp]\nJS: input [ahell]\nJS: input [ahello]\nJS: complete [ahello]\n"),
              std::string::npos)
        << result.out;
    const ExpectedPixel expected[] = {
        {"the game above the box, not darkened", 20, 20, {0, 255, 0}},
        {"the game just above the box", 20, kHeight - 41, {0, 255, 0}},
        {"the box's black line border", 20, kHeight - 40, {0, 0, 0}},
        {"the white box", 200, kHeight - 20, {255, 255, 255}},
        {"the dark green confirm button", kWidth - 58, kHeight - 37, {76, 179, 67}},
    };
    expectPixels(shown, expected);
}

} // namespace
