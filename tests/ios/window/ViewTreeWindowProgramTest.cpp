// The real velamo-mobile program with --window on Xvfb: the SDK's login dialog and the native
// input box are drawn over the game where the view tree puts them, and synthetic X input typed
// and clicked into them reaches the game, through the loopback channel and maker servers.

#include "ios/window/SdkDialogWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    HostRun run(const std::string& marker, const std::function<void()>& whileRunning, int height = kHeight) {
        return runHostUntil(game.args(windowArguments(height)), marker, whileRunning, 0, 90);
    }

    // A green game that signs in through both SDKs as soon as the game SDK is initialised, logs
    // "login asked" and "logged in <param>", and runs `onCallback` (script) on every answer.
    void writeSdkGame(const sorvik_test::LoopbackServer& channel, const sorvik_test::LoopbackServer& maker,
                      const std::string& onCallback) {
        writeSdkSettings(game, channel.root(), maker.root(), sorvik_test::kTable);
        game.bundle.write("src/main.bgp",
                          std::string(kGreenGame) +
                              "var bridge = new JavaScriptObjCBridge();\n"
                              "jsb.__CALLGAME = function (callback, param) {\n"
                              "  if (callback === 'init') { bridge.callStaticMethod('KestrunSDKN', 'login');\n"
                              "                             console.log('login asked'); }\n"
                              "  if (callback === 'login') console.log('logged in ' + param);\n"
                              "  " + onCallback + "\n"
                              "};\n"
                              "bridge.callStaticMethod('KestrunSDKN', 'initSdk:', JSON.stringify({\n"
                              "  initSucceed: \"'init'\", loginSucceed: \"'login'\",\n"
                              "  logoutSucceed: \"'logout'\" }));\n");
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
    writeSdkGame(channel, maker, "if (callback === 'logout') { console.log('logged out'); close(); }");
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

// The channel's login replies, and the agreement page: one colour from edge to edge.
const char* const kChannelScript = R"({
    "/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "e": "1700", "d": "sig", "nrz": 1}}],
    "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}],
    "/useragreement.html": [{"raw": "<html><body style='margin:0;background:rgb(255,0,255)'></body></html>"}]})";
const char* const kMakerScript = R"({
    "/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}],
    "/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
    "/api/mix/qvSecondRealName": [{"json": {"code": 0}}]})";
const Pixel kPage{255, 0, 255};

// The channel and maker servers of a login that opens the agreement page.
struct AgreementServers {
    AgreementServers() {
        channel.script(kChannelScript);
        maker.script(kMakerScript);
    }
    bool running() const { return channel.running() && maker.running(); }

    sorvik_test::LoopbackServer channel{"sorvik_channel", sorvik_test::kTable};
    sorvik_test::LoopbackServer maker{"qv_maker", "k3y"};
};

// The page's own X window takes the pointer while it is over the page; the click on "返回" after
// that still closes the agreement, and the login dialog beneath signs in with what was typed.
TEST_F(ViewTreeWindowProgram, AgreementIsLeftThroughItsBackButtonAfterThePointerWasOverThePage) {
    AgreementServers servers;
    ASSERT_TRUE(servers.running());
    sorvik_test::LoopbackServer& channel = servers.channel;
    writeSdkGame(channel, servers.maker, "if (callback === 'login') close();");
    bool pageShown = false;
    const HostRun result = run("JS: login asked", [&] {
        captureShowing(kPanelX + 290, kPanelY + 230, {255, 255, 255});
        EXPECT_TRUE(xdotool({clickInPanel(185, 60), "type --delay 30 alice", clickInPanel(170, 110),
                             "type --delay 30 pw-secret", clickInPanel(150, 165)}));
        const int pageX = kPanelX + 150;
        const int pageY = kPanelY + 175;
        pageShown = near(pixelAt(captureShowing(pageX, pageY, kPage), pageX, pageY), kPage);
        // Over the page and on, then out to "返回", consent and submit.
        EXPECT_TRUE(xdotool({pointTo(pageX, pageY) + " sleep 0.3", pointTo(pageX - 50, pageY + 45),
                             clickInPanel(20, 20), clickInPanel(45, 165), clickInPanel(150, 270)}));
    });
    EXPECT_TRUE(pageShown) << "the agreement page never showed";
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("JS: logged in "), std::string::npos) << result.out;
    const std::vector<std::string> paths = channel.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/useragreement.html"), paths.end());
    rapidjson::Document requests = channel.requests();
    ASSERT_TRUE(requests.IsArray());
    bool signedInAsTyped = false;
    for (const auto& request : requests.GetArray()) {
        signedInAsTyped |= std::string(request["path"].GetString()) == "/sdkmini/login/dologin" &&
                           request["members"].IsObject() && std::string(request["members"]["z"].GetString()) == "alice";
    }
    EXPECT_TRUE(signedInAsTyped) << "the login dialog kept the account typed before the agreement";
}

// A panel at half a pixel (a window one pixel taller): the page and the hole cut for it lie on the
// same pixels, so no line of the game shows above the page, and the panel's rounded corners stay
// rounded over the page's window.
TEST_F(ViewTreeWindowProgram, AgreementPageFillsItsHoleExactlyAndKeepsThePanelsRoundedCorners) {
    AgreementServers servers;
    ASSERT_TRUE(servers.running());
    sorvik_test::LoopbackServer& channel = servers.channel;
    writeSdkGame(channel, servers.maker, "if (callback === 'login') close();");
    constexpr int kOddHeight = kHeight + 1;
    // The panel's top is at 80.5, the page's at 130.5: both rounded to 131, its bottom to 381.
    constexpr int kTop = 131;
    constexpr int kBottom = 381;
    std::vector<uint8_t> shown;
    const HostRun result = run(
        "JS: login asked",
        [&] {
            captureShowing(kPanelX + 290, kTop + 100, {255, 255, 255});
            EXPECT_TRUE(xdotool({clickInPanel(150, 165)}));
            captureShowing(kPanelX + 150, kTop + 1, kPage);
            // The page's window takes its shape once shown: look again a moment later.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            shown = window_test::capture("velamo-mobile");
            EXPECT_TRUE(xdotool({clickInPanel(20, 20), clickInPanel(45, 165), clickInPanel(150, 270)}));
        },
        kOddHeight);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // Two backdrops (login and agreement) darken the game to 64 %.
    const Pixel backdrop{0, 163, 0};
    const ExpectedPixel expected[] = {
        {"panel just above the page", kPanelX + 150, kTop - 1, {255, 255, 255}},
        {"page's top row", kPanelX + 150, kTop, kPage},
        {"page's bottom row", kPanelX + 150, kBottom - 1, kPage},
        {"page's bottom left, beside the corner", kPanelX + 10, kBottom - 2, kPage},
        {"page's bottom right, beside the corner", kPanelX + 289, kBottom - 2, kPage},
        {"panel's rounded bottom left corner", kPanelX, kBottom - 2, backdrop},
        {"panel's rounded bottom right corner", kPanelX + 299, kBottom - 2, backdrop},
        {"backdrop beside the page", kPanelX - 1, kTop + 100, backdrop},
    };
    expectPixels(shown, expected);
}

// A login that the maker answers with "real name first": its toast explains the real-name form
// and is drawn above it, since the form goes on the game's view and the toast on the window.
TEST_F(ViewTreeWindowProgram, RealNameFormLeavesItsToastVisible) {
    sorvik_test::LoopbackServer channel("sorvik_channel", sorvik_test::kTable);
    sorvik_test::LoopbackServer maker("qv_maker", "k3y");
    ASSERT_TRUE(channel.running() && maker.running());
    channel.script(kChannelScript);
    maker.script(R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}],
        "/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 2, "msg": "请先实名认证"}}]})");
    writeSdkGame(channel, maker, "");
    // The form's white card spans the window but for 20 points at each side; the toast's black
    // box lies two thirds down, centred, its text 10 points below its top.
    const ExpectedPixel cardMargin{"the form's card", 25, 200, {255, 255, 255}};
    std::vector<uint8_t> shown;
    const HostRun result = run("JS: login asked", [&] {
        captureShowing(kPanelX + 290, kPanelY + 230, {255, 255, 255});
        EXPECT_TRUE(xdotool({clickInPanel(45, 165), clickInPanel(150, 270)}));
        shown = captureShowing(cardMargin.x, cardMargin.y, cardMargin.colour);
        EXPECT_TRUE(window_test::requestClose("velamo-mobile"));
    });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<std::string> paths = maker.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/api/mix/qvSecondRealName"), paths.end()) << result.out;
    const ExpectedPixel expected[] = {
        cardMargin,
        {"the toast's top margin, left", kWidth / 2 - 20, 286, {0, 0, 0}},
        {"the toast's top margin, centre", kWidth / 2, 286, {0, 0, 0}},
        {"the toast's top margin, right", kWidth / 2 + 20, 286, {0, 0, 0}},
    };
    expectPixels(shown, expected);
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
