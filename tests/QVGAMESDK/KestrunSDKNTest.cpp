// The host's SDK bridge driven by a game script in the real V8 through JavaScriptObjCBridge,
// against both loopback servers; the script records what jsb.__CALLGAME receives.

#include "QVGAMESDK/GameSdkTestSupport.h"

#include "ios/KestrunSDKN.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/JavaScriptObjCBridge.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

#include <gtest/gtest.h>

namespace {

class KestrunSDKNTest : public qv_test::GameSdkTest {
protected:
    void SetUp() override {
        GameSdkTest::SetUp();
        // Scripts name the class by text, so it has to be registered before one calls it.
        ASSERT_TRUE(KestrunSDKN::registerClass());
        engine = se::ScriptEngine::getInstance();
        // getInstance hands out a shared engine, so what an earlier test left in it is cleaned up
        // before this test adds its hooks. The hooks and the bridge registration must be in place
        // before start.
        engine->cleanup();
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        engine->addRegisterCallback(register_javascript_objc_bridge);
        ASSERT_TRUE(engine->start());
        // V8 handles need an open scope. This one spans the whole test and has to be closed before
        // the engine is cleaned up, as TearDown does.
        scope = std::make_unique<se::AutoHandleScope>();
        eval(R"(var jsb = { calls: [], __CALLGAME: function (cb, p) { jsb.calls.push(cb + '|' + p); } };
                var bridge = new JavaScriptObjCBridge();)");
        shim::DeviceStatus::reset();
    }

    void TearDown() override {
        scope.reset();
        engine->cleanup();
        shim::DeviceStatus::reset();
        shim::Screen::setMainSize({375, 667});
        GameSdkTest::TearDown();
    }

    // Strings come back as they are and numbers as their integer text; any other result reads as
    // "". A script that fails is recorded as a test failure, but the test goes on.
    std::string eval(const std::string& source) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(source.c_str(), -1, &result, "test.js")) << source;
        return result.isString() ? result.toString() : (result.isNumber() ? std::to_string(result.toInt32()) : "");
    }

    // Joins the recorded calls with line feeds in the script and splits them again here:
    // "net|2\ninit|" is cut at 5 and continues at 6, giving "net|2" and "init|". A parameter with
    // a raw line feed would come out as two entries.
    std::vector<std::string> calls() {
        std::string joined = eval("jsb.calls.join('\\n')");
        std::vector<std::string> out;
        size_t start = 0;
        // An empty text means no calls. `start` may equal the size when the text ends in a line
        // feed, which yields a last empty entry.
        while (!joined.empty() && start <= joined.size()) {
            size_t end = joined.find('\n', start);
            out.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return out;
    }

    void initFromScript() {
        maker->script(R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}]})");
        KestrunSDKN::init(nullptr);
        // The callback names carry their own quotes because the host inserts them into the script
        // source as they stand, while it quotes the parameter itself.
        EXPECT_EQ(eval(R"(bridge.callStaticMethod('KestrunSDKN', 'initSdk:', JSON.stringify({
            initSucceed: "'init'", loginSucceed: "'login'", setNotchScreenHeight: "'notch'",
            networkChange: "'net'", logoutSucceed: "'logout'" })))"), "1");
        ASSERT_TRUE(pumpUntil([&] { return !calls().empty() && calls().back() == "init|"; }));
    }

    se::ScriptEngine* engine = nullptr;
    std::unique_ptr<se::AutoHandleScope> scope;
};

TEST_F(KestrunSDKNTest, InitSendsTheWaitingNetworkTypeAndTheSimulatedScreenThenInitSucceeded) {
    // The notch message reports the screen in pixels, 414 * 3 = 1242 by 896 * 3 = 2688, but passes
    // the insets 44 and 34 on unscaled.
    shim::Screen::setMainSize({414, 896});
    shim::DeviceStatus::current().screenScale = 3;
    shim::DeviceStatus::current().safeAreaInsets.top = 44;
    shim::DeviceStatus::current().safeAreaInsets.bottom = 34;
    // The script has not named its callbacks yet, so the type has to wait. Only the latest is
    // kept: 1, 0, 2 arrives as the single "net|2".
    KestrunSDKN::networkChange(1);
    KestrunSDKN::networkChange(0);
    KestrunSDKN::networkChange(2);
    initFromScript();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "net|2",
                           R"(notch|{"bottomSpace":34,"screenHeight":2688,"screenScale":3,"screenWidth":1242,"topSpace":44})",
                           "init|"}));
    // After init a change reaches the script within the call, with no pumping in between.
    KestrunSDKN::networkChange(1);
    EXPECT_EQ(calls().back(), "net|1");
}

TEST_F(KestrunSDKNTest, ScriptLoginReachesTheGameWithTheTokenUnchanged) {
    initFromScript();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The token holds a quote, a backslash and a line feed, each of which would break the
    // single-quoted script literal it travels in unless escaped.
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m 7", "token": "mt'k \\x\n"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 0}}]})");
    eval("bridge.callStaticMethod('KestrunSDKN', 'login')");
    find("SorvikLoginView.nameF")->type("alice");
    find("SorvikLoginView.pwdF")->type("pw-secret");
    find("SorvikLoginView.boxBtn")->tap();
    find("SorvikLoginView.loginBtn")->tap();
    ASSERT_TRUE(pumpUntil([&] { return calls().back().rfind("login|", 0) == 0; }));
    EXPECT_EQ(calls().back(),
              "login|" R"({"app_id":"g1","bundle_id":"com.example.game","token":"mt'k \\x\n","user_id":"m 7"})");
    // The game got the token; the log did not.
    stopLogCapture();
    // Looks for the token's start alone, since a log could show the backslash and line feed in
    // escaped form.
    EXPECT_EQ(log().find("mt'k"), std::string::npos) << log();
}

TEST_F(KestrunSDKNTest, ScriptPayAndRoleReportReachTheMaker) {
    initFromScript();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 0}}]})");
    eval("bridge.callStaticMethod('KestrunSDKN', 'login')");
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return calls().back().rfind("login|", 0) == 0; }));
    // Three bridge calls follow but only two requests are due, because the first report is not
    // valid JSON.
    size_t before = maker->paths().size();
    maker->script(R"({"/api/mix/orderInfoV2": [{"json": {"code": 1, "data": "o-1"}}], "/api/mix/memRoleInfo": [{"json": {"code": 1}}]})");
    eval("bridge.callStaticMethod('KestrunSDKN', 'uploadUserData:withContent:', 3, '{not json')");
    eval(R"(bridge.callStaticMethod('KestrunSDKN', 'uploadUserData:withContent:', 3, JSON.stringify({role_id: 1001, score: 5})))");
    eval(R"(bridge.callStaticMethod('KestrunSDKN', 'pay:', JSON.stringify({amount: '6.00', order_id: 'A7', item_name: '宝石', role_id: 1001})))");
    ASSERT_TRUE(pumpUntil([&] { return maker->paths().size() >= before + 2; }));
    // The script gave a number; the role form carries it as plain text, whereas the order fields
    // below are encoded.
    EXPECT_EQ(field("/api/mix/memRoleInfo", "roleId"), "1001");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "cpOrderNo"), "QTdfZzE=");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "remarkInfo"), "ZzFfQTc=");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "tradeMoney"), "Ni4wMA==");
    EXPECT_EQ(maker->paths().size(), before + 2) << "the unparsable report is refused";
}

TEST(KestrunSDKNSource, EscapesTheParameterAsASingleQuotedLiteral) {
    // The callback is inserted as source and the parameter as a quoted literal. Raw line breaks
    // end such a literal, and older JavaScript engines treat U+2028 and U+2029 as line breaks too.
    EXPECT_EQ(KestrunSDKN::callGameSource("cbs.a", "it's \\ \r\n\u2028\u2029"),
              R"(jsb.__CALLGAME(cbs.a,'it\'s \\ \r\n\u2028\u2029');)");
}

} // namespace
