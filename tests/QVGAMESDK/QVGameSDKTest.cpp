/*
 * Runs the game SDK against two loopback servers, the maker's and the channel's, and checks what
 * the delegate is told, what the servers received and what is stored or logged. A test scripts the
 * replies, calls the SDK and then waits with pumpUntil for a callback, view or request, because
 * network answers arrive later. Login needs initGame first, and a payment needs a login. Further
 * tests call the form builders and the maker transport directly, or send page commands through the
 * SDK's web view and check which pages may give them.
 */
#include "QVGAMESDK/GameSdkTestSupport.h"

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"
#include "QVGAMESDK/Src/HTTP/HTTPTools.h"
#include "QVGAMESDK/Support/QVHTTPClient.h"
#include "SorvikSdk/SDK/SorvikSDK.h"

#include "shim/foundation/UserDefaults.h"
#include "shim/security/Keychain.h"
#include "shim/uikit/Pasteboard.h"
#include "shim/webkit/WebView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using qv_test::GameSdkTest;
using qv_test::member;
using qv_test::sdk;

// --- init -----------------------------------------------------------------------------------------

TEST_F(GameSdkTest, InitFetchesTheChannelGameIdAndReportsSuccessOncePerChannelInit) {
    initGame();
    EXPECT_EQ(field("/api/packageConfig/getConfigInfo", "thirdType"), "velamo");
    EXPECT_EQ(field("/api/packageConfig/getConfigInfo", "gameId"), "g1");
    EXPECT_EQ(member(delegate->last("onInitSuccess"), "code"), "1");
    // A second init registers nothing twice: its channel init yields one more answer, not two.
    QVGameSDKInitConfigure config;
    config.appId = "g1";
    sdk().initWithConfig(config, delegate);
    // Waiting for "at least 2" lets a surplus answer through to the exact check below instead of
    // hiding it in a timeout.
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onInitSuccess") >= 2; }));
    // Gives a third answer time to arrive before the count is taken as final.
    advance(0.1);
    pump();
    EXPECT_EQ(delegate->count("onInitSuccess"), 2u);
}

TEST_F(GameSdkTest, EmptyChannelGameIdGivesInitFailure) {
    // The reply's code reports success but the game id is empty, and init cannot succeed without
    // one.
    maker->script(R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": "1", "data": {"Wsdk_GameId": ""}}}]})");
    QVGameSDKInitConfigure config;
    config.appId = "g1";
    sdk().initWithConfig(config, delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onInitFailure") == 1; }));
    EXPECT_EQ(member(delegate->last("onInitFailure"), "code"), "-1");
}

// --- login ----------------------------------------------------------------------------------------

TEST_F(GameSdkTest, LoginSyncsWithTheMakerAndReportsTheLoginDictionary) {
    initGame();
    loginGame();
    // The full list is compared, so an extra request or a changed order fails as well: the
    // configuration, then the sync, then the second real-name check.
    EXPECT_EQ(maker->paths(), (std::vector<std::string>{"/api/packageConfig/getConfigInfo", "/api/mix/userInfoV2",
                                                        "/api/mix/qvSecondRealName"}));
    EXPECT_EQ(server->paths(), (std::vector<std::string>{"/sdkmini/login/dologin", "/sdkstandard/login/index"}));
    auto login = delegate->last("onLoginSuccess");
    // The values come from both servers. userId and token are the maker's "data" and "token",
    // username and channelUserId are the channel's "username", and age is the maker's 18, not the
    // 20 in the channel's reply.
    const std::pair<const char*, const char*> expected[] = {
        {"code", "1"}, {"msg", "success"}, {"userId", "m-7"}, {"username", "u-42"}, {"token", "mtok"}, {"age", "18"},
        {"channelUserId", "u-42"}, {"isAuthenticated", "YES"}, {"channelID", ""}, {"pi", ""}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(member(login, key), value) << key;
    }
    // The channel's token and login time travel as one field joined by "&": "tok-secret" and
    // "1700".
    EXPECT_EQ(field("/api/mix/userInfoV2", "token"), "tok-secret&1700");
    EXPECT_EQ(field("/api/mix/userInfoV2", "userId"), "u-42");
    // "(absent)" means the key was not sent at all, while channelToken below is sent with an empty
    // value.
    EXPECT_EQ(field("/api/mix/userInfoV2", "gameId"), "(absent)");
    EXPECT_EQ(field("/api/mix/userInfoV2", "proveStatus"), "(absent)");
    EXPECT_EQ(field("/api/mix/userInfoV2", "channelToken"), "");
    // The token kept for later is the maker's, not the channel's.
    EXPECT_EQ(shim::Keychain::stringForKey("QVTOKEN"), std::string("mtok"));
}

// `reply` is the JSON of one scripted answer to the real-name form, and `success` says whether the
// login then completes.
struct SignedReply {
    const char* name;
    const char* reply;
    bool success;
};

void PrintTo(const SignedReply& c, std::ostream* os) { *os << c.name; }

class RealNameForm : public GameSdkTest, public ::testing::WithParamInterface<SignedReply> {};

TEST_P(RealNameForm, UnverifiedUserSendsTheSignedFormAndOnlyTextOneSucceeds) {
    initGame();
    loginGame();
    // loginGame has already recorded a success, and the wait below counts results from zero.
    delegate->calls.clear();
    // In the second check a code of 0 means verified, so this 1 makes the SDK open the real-name
    // form instead of finishing the login.
    maker->script(std::string(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 1, "msg": "请实名"}}],
        "/api/member/realName": [)") + GetParam().reply + "]}");
    sdk().logonWithController(nullptr, true, delegate);
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("QVGameSDKRealNameView.NameField") != nullptr; }));
    // The form is tried three times: with no name, with a malformed ID number and with a
    // well-formed one. The first two tries show a message and leave the form open for the next.
    find("QVGameSDKRealNameView.confirm")->tap();
    EXPECT_NE(window().findByText("请输入姓名"), nullptr);
    find("QVGameSDKRealNameView.NameField")->type("张三");
    find("QVGameSDKRealNameView.payPwdField")->type("中1");
    find("QVGameSDKRealNameView.confirm")->tap();
    EXPECT_NE(window().findByText("证件号格式错误"), nullptr);
    // Typing replaces the field's text, as the cardId check below expects this number alone.
    find("QVGameSDKRealNameView.payPwdField")->type("110101199001011234");
    find("QVGameSDKRealNameView.confirm")->tap();
    // Either result ends the wait, so a case that answers the wrong way fails on the counts below
    // rather than by timeout.
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLoginSuccess") + delegate->count("onLoginFailure") == 1; }));
    rapidjson::Document list = maker->requests();
    // The signed form is the last request the maker got. This is a reference into `list`, which
    // must stay alive while it is used.
    const auto& signedForm = list[list.Size() - 1];
    EXPECT_STREQ(signedForm["path"].GetString(), "/api/member/realName");
    EXPECT_TRUE(signedForm["content_type"].IsNull());
    EXPECT_TRUE(signedForm["sign_ok"].GetBool());
    EXPECT_STREQ(signedForm["fields"]["token"].GetString(), "mtok");
    EXPECT_STREQ(signedForm["fields"]["realName"].GetString(), "张三");
    EXPECT_STREQ(signedForm["fields"]["cardId"].GetString(), "110101199001011234");
    EXPECT_EQ(delegate->count("onLoginSuccess"), GetParam().success ? 1u : 0u);
    // An accepted form closes, and a refused one stays on screen.
    EXPECT_EQ(window().findByIdentifier("QVGameSDKRealNameView.NameField") != nullptr, !GetParam().success);
}

// Only the text "1" counts as accepted here: the number 1 is refused, and so is the text "1" when
// it comes with status 500.
INSTANTIATE_TEST_SUITE_P(Replies, RealNameForm,
                         ::testing::Values(SignedReply{"TextOne", R"({"json": {"code": "1", "msg": "ok"}})", true},
                                           SignedReply{"NumberOne", R"({"json": {"code": 1, "msg": "ok"}})", false},
                                           SignedReply{"ServerErrorWithTextOne",
                                                       R"({"status": 500, "json": {"code": "1", "msg": "ok"}})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameSdkTest, SecondCheckWithoutCodeIsNotVerified) {
    initGame();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The second check's reply has no code at all, which must count as not verified: the form
    // opens and no success is reported.
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"msg": "no code"}}]})");
    sdk().logonWithController(nullptr, true, delegate);
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("QVGameSDKRealNameView.NameField") != nullptr; }));
    EXPECT_EQ(delegate->count("onLoginSuccess"), 0u);
}

TEST_F(GameSdkTest, RefusedSyncReportsFailureAndKeepsTheStoredToken) {
    initGame();
    loginGame();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The refusal carries a token of its own. It must not replace "mtok", which loginGame stored,
    // because only an accepted sync may change the Keychain.
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 0, "msg": "denied", "token": "forged"}}]})");
    sdk().logonWithController(nullptr, true, delegate);
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLoginFailure") == 1; }));
    EXPECT_EQ(member(delegate->last("onLoginFailure"), "msg"), "denied");
    EXPECT_EQ(shim::Keychain::stringForKey("QVTOKEN"), std::string("mtok"));
}

TEST_F(GameSdkTest, ChannelRefusalOrSilenceSendsNoLoginResult) {
    initGame();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 0, "b": "no"}}, {"status": 500, "raw": "x"}]})");
    // The first attempt gets a refusal with "a" 0 and the second a status 500. The channel posts
    // its sign-in notification for both, so the wait looks for one and then two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sdk().logonWithController(nullptr, true, delegate);
        submitLogin();
        ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == static_cast<size_t>(attempt + 1); }));
    }
    pump();
    EXPECT_EQ(delegate->count("onLoginSuccess") + delegate->count("onLoginFailure"), 0u);
    // The single maker request is the configuration fetch of initGame, so neither attempt led to a
    // sync.
    EXPECT_EQ(maker->paths().size(), 1u);
}

TEST_F(GameSdkTest, LoginBeforeInitFailsAtOnce) {
    sdk().logonWithController(nullptr, true, delegate);
    // Checked without pumping: the failure is reported inside the call itself.
    ASSERT_EQ(delegate->count("onLoginFailure"), 1u);
    EXPECT_EQ(member(delegate->last("onLoginFailure"), "msg"), "登录失败");
}

TEST_F(GameSdkTest, RegisterThenLoginReachesTheMaker) {
    initGame();
    server->script(R"({"/sdkmini/login/register": [{"json": {"z": 1}}],
        "/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The second check's code is the text "0" here and the number 0 in loginGame; both mean
    // verified.
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": "mtok"}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": "0"}}]})");
    sdk().logonWithController(nullptr, true, delegate);
    submitLogin(true);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLoginSuccess") == 1; }));
    EXPECT_EQ(server->paths().front(), "/sdkmini/login/register");
    // No real-name object: the dictionary ends after "token".
    EXPECT_EQ(member(delegate->last("onLoginSuccess"), "age"), "(absent)");
    // channelUserId is missing along with the age, since it belongs to the part added only when
    // the reply has a real-name object.
    EXPECT_EQ(member(delegate->last("onLoginSuccess"), "channelUserId"), "(absent)");
}

// --- logout, switch, role ---------------------------------------------------------------------------

TEST_F(GameSdkTest, LogoutSendsTheBase64FormAndThenNeedsNoMakerRequest) {
    initGame();
    loginGame();
    sdk().logoutWithController(nullptr, delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLogoutLoginSuccess") == 1; }));
    EXPECT_EQ(member(delegate->last("onLogoutLoginSuccess"), "msg"), "bye");
    // The logout form carries its values encoded, and a key with no value to send, such as gameId,
    // is left out.
    EXPECT_EQ(field("/api/member/loginOut", "token"), "bXRvaw==");
    EXPECT_EQ(field("/api/member/loginOut", "from"), "NQ==");
    EXPECT_EQ(field("/api/member/loginOut", "gameId"), "(absent)");
    // A channel sign-in whose maker sync gets no answer, then a channel logout: no maker token is
    // held, so no maker request is made.
    maker->script("{}");
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The login above has already posted this notification, so the wait below is relative to the
    // count taken now.
    size_t signIns = count(kSorvikSDKNotiRealAuth);
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == signIns + 1; }));
    // The sync request has to reach the maker before the requests are counted. Arriving later, it
    // would look like one made by the logout.
    ASSERT_TRUE(pumpUntil([&] { return maker->paths().back() == "/api/mix/userInfoV2"; }));
    size_t before = maker->paths().size();
    EXPECT_EQ(SorvikSDK::defaultInstance().logout(), 0);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLogoutLoginSuccess") == 2; }));
    // With no maker request there is no reply to quote, so the message is the SDK's own and not
    // the "bye" scripted for loginOut.
    EXPECT_EQ(member(delegate->last("onLogoutLoginSuccess"), "msg"), "退出成功");
    EXPECT_EQ(maker->paths().size(), before);
}

TEST_F(GameSdkTest, SwitchAccountLogsOutAndLogsTheCallerInAgain) {
    initGame();
    loginGame();
    auto caller = std::make_shared<qv_test::RecordingDelegate>();
    // No new replies are scripted: the ones loginGame set up serve this second login as well.
    sdk().switchAccountWithController(nullptr, caller);
    ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("SorvikLoginView.nameF") != nullptr; }));
    find("SorvikLoginView.nameF")->type("bob");
    find("SorvikLoginView.pwdF")->type("pw");
    find("SorvikLoginView.boxBtn")->tap();
    find("SorvikLoginView.loginBtn")->tap();
    ASSERT_TRUE(pumpUntil([&] { return caller->count("onLoginSuccess") == 1; }));
    // The caller hears of the new login only; the logout that comes before it sends this delegate
    // nothing.
    EXPECT_EQ(caller->methods(), std::vector<std::string>{"onLoginSuccess"});
}

TEST_F(GameSdkTest, RoleReportSendsThreeRequestsAndNoDelegateMessage) {
    initGame();
    loginGame();
    server->script(R"({"/sdkmini/User/setRole": [{"json": {"z": 1}}], "/sdkstandard/role/index": [{"json": {"a": 1}}]})");
    maker->script(R"({"/api/mix/memRoleInfo": [{"json": {"code": 1}}]})");
    size_t channelBefore = server->paths().size();
    size_t calls = delegate->calls.size();
    QVGameSDKGameRoleInfo role;
    role.gameRoleID = "r1";
    role.serverId = "s1";
    role.fightPower = "999";
    sdk().updateWithRoleInfo(role);
    // One report makes three requests, two to the channel and one to the maker. They may arrive in
    // any order, so the wait needs both conditions.
    ASSERT_TRUE(pumpUntil([&] { return server->paths().size() == channelBefore + 2 && !fields("/api/mix/memRoleInfo").empty(); }));
    // The maker's "experience" field is filled from the role's fightPower.
    EXPECT_EQ(field("/api/mix/memRoleInfo", "experience"), "999");
    EXPECT_EQ(field("/api/mix/memRoleInfo", "qvUserId"), "m-7");
    advance(0.1);
    // The list was measured before the report, so any callback at all would show here.
    EXPECT_EQ(delegate->calls.size(), calls);
}

TEST_F(GameSdkTest, AfterLogoutTheTokenIsGoneAndRoleReportsAndPaymentsStopAtOnce) {
    initGame();
    loginGame();
    ASSERT_EQ(shim::Keychain::stringForKey("QVTOKEN"), std::string("mtok"));
    sdk().logoutWithController(nullptr, delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLogoutLoginSuccess") == 1; }));
    // nullopt means the entry was removed, not merely emptied.
    EXPECT_EQ(shim::Keychain::stringForKey("QVTOKEN"), std::nullopt);
    // Both totals are taken once the logout has finished, so its own request is not counted
    // against the report and payment below.
    size_t channelRequests = server->paths().size();
    size_t makerRequests = maker->paths().size();
    QVGameSDKGameRoleInfo role;
    role.gameRoleID = "r1";
    sdk().updateWithRoleInfo(role);
    QVGameSDKPayOrderInfo order;
    order.cpOrderID = "A7";
    order.amount = "6.00";
    sdk().payWithOrderInfo(order, role, delegate);
    // The refusal comes within the call, before anything is pumped, and with no order created.
    EXPECT_EQ(delegate->count("onPayFaildCallback"), 1u);
    EXPECT_EQ(member(delegate->last("onPayFaildCallback"), "msg"), "failure");
    // Time for a request that should not have gone out to reach the servers anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    advance(0.5);
    pump();
    EXPECT_EQ(server->paths().size(), channelRequests);
    EXPECT_EQ(maker->paths().size(), makerRequests);
    EXPECT_EQ(delegate->count("onCreatedOrderSuccess") + delegate->count("onPaySuccessCallback"), 0u);
    stopLogCapture();
    EXPECT_NE(log().find("QVGameSDK: 未登录，角色不上报"), std::string::npos);
}

// --- pay ------------------------------------------------------------------------------------------

class GamePayTest : public GameSdkTest {
protected:
    // Brings a payment to the open pay view and stops there, leaving each test to choose how it
    // ends. The ttbnew reply is scripted in advance but is used only when the platform-coin button
    // is tapped.
    void startPay() {
        initGame();
        loginGame();
        maker->script(R"({"/api/mix/orderInfoV2": [{"json": {"code": 1, "data": 9001}}]})");
        server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": 1, "c": {"orderid": "ch-77"}}}],
            "/sdkmini/pay/getPayWay": [{"json": {"code": 1, "ttb": "50"}}],
            "/sdkmini/ttbpay/ttbnew": [{"json": {"z": 1, "c": "ok"}}]})");
        QVGameSDKPayOrderInfo order;
        order.productName = "宝石";
        order.cpOrderID = "A7";
        order.amount = "6.00";
        order.productDesc = "一包";
        order.remarkInfo = "g1_A7";
        QVGameSDKGameRoleInfo role;
        role.gameRoleID = "r1";
        role.gameAreaId = "s1";
        sdk().payWithOrderInfo(order, role, delegate);
        ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("SorvikPayView.ptbBtn") != nullptr; }));
    }
};

TEST_F(GamePayTest, OrderThenPlatformCoinsReportsTheCreatedOrder) {
    startPay();
    // The maker's order form carries its values encoded, and thirdOrderNo below is sent empty
    // instead of being left out.
    EXPECT_EQ(field("/api/mix/orderInfoV2", "tradeMoney"), "Ni4wMA==");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "thirdOrderNo"), "");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "cpOrderNo"), "QTdfZzE=");
    auto created = delegate->last("onCreatedOrderSuccess");
    // The maker answered with the number 9001, which the delegate gets as text next to the game's
    // own order id.
    EXPECT_EQ(member(created, "orderId"), "9001");
    EXPECT_EQ(member(created, "cpOrderId"), "A7");
    find("SorvikPayView.ptbBtn")->tap();
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onPaySuccessCallback") == 1; }));
    EXPECT_EQ(member(delegate->last("onPaySuccessCallback"), "productName"), "宝石");
    EXPECT_EQ(member(delegate->last("onPaySuccessCallback"), "remark"), "g1_A7");
    auto requests = server->requests();
    // The game's "6.00" reaches the channel's coin payment as "6", with the trailing zeros
    // dropped.
    EXPECT_STREQ(requests[requests.Size() - 1]["members"]["p"].GetString(), "6");
}

TEST_F(GamePayTest, ClosingThePayViewReportsTheChannelFailureCode) {
    startPay();
    find("SorvikPayView.close")->tap();
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onPayFaildCallback") == 1; }));
    // The channel's own code stays in its notification; the delegate gets the fixed pair checked
    // below.
    EXPECT_EQ(sorvik_test::info(*last(kSorvikSDKNotiRecharge), "error"), "-401");
    // "1" with "failure": what the channel path has always sent (kept for the games that read it).
    EXPECT_EQ(member(delegate->last("onPayFaildCallback"), "code"), "1");
    EXPECT_EQ(member(delegate->last("onPayFaildCallback"), "msg"), "failure");
}

TEST_F(GamePayTest, WeChatPaymentReportsSuccessOnTheReturnFromTheApp) {
    server->script(R"({"/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": "https://pay.invalid/h5"}}]})");
    startPay();
    server->script(R"({"/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": "https://pay.invalid/h5"}}]})");
    find("SorvikPayView.wxBtn")->tap();
    // The web view exists only after the h5pay answer, so both its presence and its loading have
    // to be waited for.
    ASSERT_TRUE(pumpUntil([&] {
        auto* web = static_cast<shim::WebView*>(window().findByIdentifier("SorvikPayView.webView"));
        return web != nullptr && web->isLoading();
    }));
    // The weixin: link stands for the jump to the other app, and the posted notification for the
    // user's return. The return is what brings the success, as no page reports one here.
    static_cast<shim::WebView*>(find("SorvikPayView.webView"))->navigate("weixin://wap/pay?p=1");
    shim::NotificationCenter::defaultCenter().post({"UIApplicationDidBecomeActiveNotification", nullptr, nullptr});
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onPaySuccessCallback") == 1; }));
}

TEST_F(GameSdkTest, OrderFormLeavesOutAbsentValuesAndKeepsEmptyOnes) {
    initGame();
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    // The maker accepts the login but its token is null, so the order form below has no token to
    // send.
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "data": "m-7", "token": null}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 0}}]})");
    sdk().logonWithController(nullptr, true, delegate);
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLoginSuccess") == 1; }));
    QVGameSDKPayOrderInfo order;
    order.cpOrderID = "A7";
    order.amount = "6.00";
    order.productName = "";
    QVGameSDKGameRoleInfo role;
    role.gameRoleID = "r1";
    sdk().payWithOrderInfo(order, role, delegate);
    ASSERT_TRUE(pumpUntil([&] { return !fields("/api/mix/orderInfoV2").empty(); }));
    // None of these was set on the order or role, and the token was null, so the keys are missing
    // altogether. productName was set to "" and is therefore sent with an empty value.
    for (const char* absent : {"token", "productDesc", "remarkInfo", "gameServerInfo", "roleName", "gameServerId"}) {
        EXPECT_EQ(field("/api/mix/orderInfoV2", absent), "(absent)") << absent;
    }
    EXPECT_EQ(field("/api/mix/orderInfoV2", "productName"), "");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "thirdOrderNo"), "");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "memId"), "dS00Mg==");
    EXPECT_EQ(field("/api/mix/orderInfoV2", "roleId"), "cjE=");
}

// The channel's order ("a") and platform-coin ("z") answers count only when they are the integer 1.
struct ChannelInteger {
    // `json` is pasted into the replies as raw JSON, so 1 and "1" with its quotes are different
    // cases.
    const char* name;
    const char* json;
    bool accepted;
};

void PrintTo(const ChannelInteger& c, std::ostream* os) { *os << c.name; }

class ChannelAnswer : public GamePayTest, public ::testing::WithParamInterface<ChannelInteger> {};

// Each value is tried twice, as the order answer "a" and as the coin answer "z". An accepted value
// passes both in one payment. A refused one ends the first payment before a view opens, so a
// second payment with a good order answer is needed to reach the coin answer.
TEST_P(ChannelAnswer, OnlyAnIntegerOnePays) {
    initGame();
    loginGame();
    std::string value = GetParam().json;
    maker->script(R"({"/api/mix/orderInfoV2": [{"json": {"code": 1, "data": 9001}}]})");
    server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": )" + value + R"(, "c": {"orderid": "ch-1"}}}],
        "/sdkmini/pay/getPayWay": [{"json": {"code": 1, "ttb": "50"}}],
        "/sdkmini/ttbpay/ttbnew": [{"json": {"z": )" + value + R"(, "c": "ok"}}]})");
    QVGameSDKPayOrderInfo order;
    order.cpOrderID = "A7";
    order.amount = "6.00";
    sdk().payWithOrderInfo(order, QVGameSDKGameRoleInfo(), delegate);
    // An order answer that is not 1 ends the payment with no pay view.
    ASSERT_TRUE(pumpUntil([&] {
        // Waits for whichever outcome comes, and the next check decides whether it was the right
        // one.
        return window().findByIdentifier("SorvikPayView.ptbBtn") != nullptr || delegate->count("onPayFaildCallback") == 1;
    }));
    ASSERT_EQ(window().findByIdentifier("SorvikPayView.ptbBtn") != nullptr, GetParam().accepted);
    if (!GetParam().accepted) {
        // The same value as the platform-coin answer of a view opened on an accepted order.
        server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": 1, "c": {"orderid": "ch-1"}}}],
            "/sdkmini/pay/getPayWay": [{"json": {"code": 1, "ttb": "50"}}],
            "/sdkmini/ttbpay/ttbnew": [{"json": {"z": )" + value + R"(, "c": "ok"}}]})");
        sdk().payWithOrderInfo(order, QVGameSDKGameRoleInfo(), delegate);
        ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("SorvikPayView.ptbBtn") != nullptr; }));
    }
    find("SorvikPayView.ptbBtn")->tap();
    // A refused value has already cost one failure at the order step, so the coin answer makes it
    // 0 + 1 = 1 result when accepted and 1 + 1 = 2 when refused.
    size_t failures = GetParam().accepted ? 0 : 1;
    ASSERT_TRUE(pumpUntil([&] {
        return delegate->count("onPaySuccessCallback") + delegate->count("onPayFaildCallback") == failures + 1;
    }));
    EXPECT_EQ(delegate->count("onPaySuccessCallback"), GetParam().accepted ? 1u : 0u);
}

// The integer 1 and the exact text "1" pass. Nothing is trimmed, rounded or converted: "01", "+1",
// "1 ", 1.0 and true are all refused.
INSTANTIATE_TEST_SUITE_P(Replies, ChannelAnswer,
                         ::testing::Values(ChannelInteger{"NumberOne", "1", true}, ChannelInteger{"TextOne", R"("1")", true},
                                           ChannelInteger{"TextWithWords", R"("1 refused")", false},
                                           ChannelInteger{"True", "true", false},
                                           ChannelInteger{"Fraction", "1.99", false},
                                           ChannelInteger{"NumberWithPoint", "1.0", false},
                                           ChannelInteger{"BlanksAndPlus", R"("  +1")", false},
                                           ChannelInteger{"Plus", R"("+1")", false},
                                           ChannelInteger{"LeadingZero", R"("01")", false},
                                           ChannelInteger{"TrailingBlank", R"("1 ")", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two payments open at once: each pay view pays and reports its own order, whichever ends first,
// also when the game's order ids repeat or are absent.
struct TwoPayments {
    const char* name;
    const char* cpOrderA;  // nullptr: the game gave none
    const char* cpOrderB;
    // Says which of the two open views is paid first; the orders themselves are always created in
    // the same sequence.
    bool firstOrderFirst;
};

void PrintTo(const TwoPayments& c, std::ostream* os) { *os << c.name; }

class TwoOpenPayments : public GamePayTest, public ::testing::WithParamInterface<TwoPayments> {};

TEST_P(TwoOpenPayments, EachSuccessNamesTheOrderItsViewPaid) {
    initGame();
    loginGame();
    maker->script(R"({"/api/mix/orderInfoV2": [{"json": {"code": 1, "data": 9001}}, {"json": {"code": 1, "data": 9002}}]})");
    server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": 1, "c": {"orderid": "ch-A"}}},
                                                  {"json": {"a": 1, "c": {"orderid": "ch-B"}}}],
        "/sdkmini/pay/getPayWay": [{"json": {"code": 1, "ttb": "9999"}}],
        "/sdkmini/ttbpay/ttbnew": [{"json": {"z": 1, "c": "ok"}}]})");
    auto pay = [&](const char* cpOrder, const char* amount) {
        QVGameSDKPayOrderInfo order;
        order.productName = "宝石";
        // A null id leaves the field unset, which is different from setting it to an empty text.
        if (cpOrder != nullptr) {
            order.cpOrderID = cpOrder;
        }
        order.amount = amount;
        order.productDesc = "一包";
        order.remarkInfo = "r";
        QVGameSDKGameRoleInfo role;
        role.gameRoleID = "r1";
        role.gameAreaId = "s1";
        sdk().payWithOrderInfo(order, role, delegate);
    };
    auto payButtons = [&] {
        return window().findAll([](const shim::View& v) { return v.identifier() == "SorvikPayView.ptbBtn"; });
    };
    pay(GetParam().cpOrderA, "6.00");
    // The second payment waits for this view so that the scripted replies fall in order: 9001 and
    // ch-A go to the first payment, 9002 and ch-B to the second.
    ASSERT_TRUE(pumpUntil([&] { return payButtons().size() == 1; }));
    pay(GetParam().cpOrderB, "648.00");
    ASSERT_TRUE(pumpUntil([&] { return payButtons().size() == 2; }));
    // What one payment must produce. `view` is its button's position, 0 for the view opened first,
    // and `price` is the amount as the channel gets it, "648" for "648.00".
    struct Paid {
        size_t view;
        const char* makerOrder;
        const char* cpOrder;
        const char* channelOrder;
        const char* price;
    };
    const Paid a{0, "9001", GetParam().cpOrderA, "ch-A", "6"}, b{1, "9002", GetParam().cpOrderB, "ch-B", "648"};
    std::vector<Paid> order = GetParam().firstOrderFirst ? std::vector<Paid>{a, b} : std::vector<Paid>{b, a};
    // Looked up once while both views are open. If a paid view left the window, a later search
    // would shift the positions that `view` refers to.
    auto buttons = payButtons();
    // The later dialog covers the earlier one: set it aside while the earlier one is used.
    std::shared_ptr<shim::View> later = window().subviews().back();
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].channelOrder);
        // Hidden while view 0 is paid and shown again for view 1. The shared pointer keeps the
        // dialog valid for this call even after its own payment has ended.
        later->setHidden(order[i].view == 0);
        ASSERT_TRUE(buttons[order[i].view]->tap());
        ASSERT_TRUE(pumpUntil([&] { return delegate->count("onPaySuccessCallback") == i + 1; }));
        // Other requests may follow the payment's own: take the last one sent to the pay path.
        auto requests = server->requests();
        rapidjson::SizeType payAt = requests.Size();
        // Stops with payAt one past the last coin payment, or at 0 when there is none, which the
        // assertion below catches before payAt - 1 is used as an index.
        while (payAt > 0 && std::string(requests[payAt - 1]["path"].GetString()) != "/sdkmini/ttbpay/ttbnew") {
            --payAt;
        }
        ASSERT_GT(payAt, 0u);
        const auto& paid = requests[payAt - 1]["members"];
        // Price and channel order are checked together, so a view that paid with the other order's
        // details fails here even if a success is reported.
        EXPECT_STREQ(paid["p"].GetString(), order[i].price);
        EXPECT_STREQ(paid["y"].GetString(), order[i].channelOrder);
        EXPECT_EQ(member(delegate->last("onPaySuccessCallback"), "orderId"), order[i].makerOrder);
        // With no id from the game only the channel's notification is compared, where the missing
        // id reads "(null)".
        if (order[i].cpOrder != nullptr) {
            EXPECT_EQ(member(delegate->last("onPaySuccessCallback"), "cpOrderId"), order[i].cpOrder);
        }
        // The channel sees the game's order id followed by "_g1", the app id: "A" becomes "A_g1"
        // and an absent id "(null)_g1".
        EXPECT_EQ(sorvik_test::info(*last(kSorvikSDKNotiRecharge), "cpOrderId"),
                  std::string(order[i].cpOrder != nullptr ? order[i].cpOrder : "(null)") + "_g1");
        EXPECT_EQ(sorvik_test::info(*last(kSorvikSDKNotiRecharge), "orderId"), order[i].channelOrder);
    }
    // Leaves time for a repeated success, so that the total of 2 also rules out one payment being
    // reported twice.
    advance(0.1);
    pump();
    EXPECT_EQ(delegate->count("onPaySuccessCallback"), 2u);
}

// With repeated or absent ids the game's order id cannot tell the two payments apart, so these
// cases pass only if each result is tied to the view that was paid.
INSTANTIATE_TEST_SUITE_P(
    Completion, TwoOpenPayments,
    ::testing::Values(TwoPayments{"DistinctIdsFirstOrderFirst", "A", "B", true},
                      TwoPayments{"DistinctIdsSecondOrderFirst", "A", "B", false},
                      TwoPayments{"RepeatedIdFirstOrderFirst", "A", "A", true},
                      TwoPayments{"RepeatedIdSecondOrderFirst", "A", "A", false},
                      TwoPayments{"AbsentIdsSecondOrderFirst", nullptr, nullptr, false},
                      TwoPayments{"OneAbsentSecondOrderFirst", "A", nullptr, false}),
    [](const ::testing::TestParamInfo<TwoPayments>& info) { return std::string(info.param.name); });

// --- maker transport --------------------------------------------------------------------------------

TEST(HTTPTools, SignsTheSortedBase64FieldsWithTheKey) {
    HTTPTools::Form form = {{"realName", "张三"}, {"cardId", "110101x"}, {"empty", ""}};
    // Fields are sorted by key and encoded, the empty one is dropped, and the signature is
    // appended last. The "=" padding stays as it is, unlike in QVHTTPClient's body below.
    EXPECT_EQ(*HTTPTools::buildPostParams(form, "k3y"),
              "cardId=MTEwMTAxeA==&realName=5byg5LiJ&sign=ad27f936f99fe1629d38dc8692df6a77");
    // appType is the exception: its value stays plain while "b" is encoded. The joined text keeps
    // its closing "&".
    EXPECT_EQ(HTTPTools::sortByKey({{"appType", "a b"}, {"b", "x"}}), "appType=a b&b=eA==&");
    // Nothing to sign but the key; no key, no body.
    EXPECT_EQ(*HTTPTools::buildPostParams({}, "k3y"), "sign=fbe8cdb8cacde73703e02dcf0866f7e9");
    EXPECT_FALSE(HTTPTools::buildPostParams(form, ""));
}

TEST(QVHTTPClient, FormBodySortsKeysAndPercentEncodesBase64) {
    // The field without a value is dropped. Space, "+" and "=" are percent-encoded but "/" is not,
    // so "a+b/c=" becomes "a%2Bb/c%3D".
    EXPECT_EQ(QVHTTPClient::formBody({{"b", std::string("a+b/c=")}, {"a", std::string("x y")}, {"c", std::nullopt}}),
              "a=x%20y&b=a%2Bb/c%3D");
}

struct BadReply {
    const char* name;
    const char* reply;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class RejectedReply : public GameSdkTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(RejectedReply, NeverReachesTheCaller) {
    maker->script(std::string(R"({"/x": [)") + GetParam().reply + "]}");
    std::string why;
    bool succeeded = false;
    QVHTTPClient::POST("/x", {{"a", std::string("1")}}, QVHTTPClient::Reader::JSON,
                       [&](const shim::objc::Id&) { succeeded = true; }, [&](const std::string& w) { why = w; });
    // Ends only on a success or a non-empty reason, so a failure reported without any text would
    // time out here.
    ASSERT_TRUE(pumpUntil([&] { return succeeded || !why.empty(); }));
    EXPECT_FALSE(succeeded);
}

// The first two replies have a well-formed body with code 1, so only the content type or the
// status can be what rejects them.
INSTANTIATE_TEST_SUITE_P(Replies, RejectedReply,
                         ::testing::Values(BadReply{"ContentType", R"({"type": "text/xml", "json": {"code": 1}})"},
                                           BadReply{"Status500", R"({"status": 500, "json": {"code": 1}})"},
                                           BadReply{"BadJson", R"({"raw": "{code: 1"})"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameSdkTest, WithoutSigningKeyTheRealNameFormFailsWithoutRequest) {
    // Writes the plist again without QVSignKey. The token is stored as usual, so the missing key
    // is the only thing that can stop the request.
    writeInfo("", false);
    shim::Keychain::setString("mtok", "QVTOKEN");
    bool failed = false;
    // A form that cannot be signed reports failure with a null reply, which is how the test tells
    // it from an answer sent by the server.
    HTTPTools::getdata(maker->root() + "/api/member/realName", {{"token", "mtok"}}, [](const shim::objc::Id&) {},
                       [&](const shim::objc::Id& reply) { failed = reply == nullptr; });
    ASSERT_TRUE(pumpUntil([&] { return failed; }));
    EXPECT_TRUE(maker->paths().empty());
    stopLogCapture();
    // The log has to name the missing plist key, since the null reply gives the caller no reason.
    EXPECT_NE(log().find("\"QVSignKey\""), std::string::npos);
}

// --- web page commands ------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    const char* url;
    // An empty string means that the command must send the delegate nothing.
    const char* delegateMethod;
    bool closes;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class WebCommand : public GameSdkTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Opens the activity page without init or login, so the delegate's list starts empty and
    // whatever it records comes from the command.
    std::shared_ptr<QVGameSDKWebView> open() {
        sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
        return sdk().qvGameSDKWebView();
    }
};

TEST_P(WebCommand, RunsFromTheSdkPageAndIsCancelled) {
    auto page = open();
    // The page has to come from the maker's root, because commands count only when given by a page
    // of the SDK's own site.
    ASSERT_EQ(page->webView()->loads()[0].url.rfind(maker->root() + "/view/activityPage/global.html?from=ios&token=", 0), 0u);
    // navigate returns false because a command is carried out by the host and never loaded as a
    // page.
    EXPECT_FALSE(page->webView()->navigate(GetParam().url));
    if (*GetParam().delegateMethod != 0) {
        EXPECT_EQ(delegate->count(GetParam().delegateMethod), 1u);
    } else {
        EXPECT_TRUE(delegate->calls.empty());
    }
    EXPECT_EQ(page->superview() == nullptr, GetParam().closes);
}

// Arguments follow the command, separated by "?". Too few of them do not stop a command: an order
// or payment is still reported, just with fewer members. An unknown command is cancelled too, but
// changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, WebCommand,
    ::testing::Values(CommandCase{"CloseView", "qvsdk://closeView", "", true},
                      CommandCase{"CopyText", "qvsdk://copyText?a%20b", "", false},
                      CommandCase{"CopyTextWithoutArgument", "qvsdk://copyText", "", false},
                      CommandCase{"Cancellation", "qvsdk://cancellationLogin", "onLogoutLoginSuccess", true},
                      CommandCase{"Order", "qvsdk://creatOrderSuccess?o1?r?a?p?d?m", "onCreatedOrderSuccess", false},
                      CommandCase{"OrderWithTooFewParts", "qvsdk://creatOrderSuccess?o1", "onCreatedOrderSuccess", false},
                      CommandCase{"WxPaySuccess", "qvsdk://wxpaySuccess?o1?r?a?p?d?m", "onPaySuccessCallback", true},
                      CommandCase{"WxPaySuccessWithoutParts", "qvsdk://wxpaySuccess", "onPaySuccessCallback", true},
                      CommandCase{"WxPayFailed", "qvsdk://wxPayFaild", "onPayFaildCallback", true},
                      CommandCase{"PayPassword", "qvsdk://payPwdSetSuccess", "", true},
                      CommandCase{"Mobile", "qvsdk://updateMobileSuccess?138%200", "", true},
                      CommandCase{"MobileWithoutNumber", "qvsdk://updateMobileSuccess", "", true},
                      CommandCase{"OpenPayPage", "qvsdk://openGamePayPage", "openRechargePageSuccess", false},
                      CommandCase{"WxPayPage", "qvsdk://wxPay?https://pay.invalid/h5?x=1", "", false},
                      CommandCase{"TestPay", "qvsdk://iosToQvPay", "", false},
                      CommandCase{"Unknown", "qvsdk://noSuchCommand?1", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameSdkTest, CommandEffectsOnPasteboardDefaultsAndPayPage) {
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    auto page = sdk().qvGameSDKWebView();
    page->webView()->navigate("qvsdk://copyText?a%20b");
    // The copied text is percent-decoded, whereas the mobile number further down is stored exactly
    // as it was sent.
    EXPECT_EQ(shim::Pasteboard::general().string(), "a b");
    // Three parts only: the third becomes gameArea, and productName, which would be the fourth, is
    // left out of the dictionary.
    page->webView()->navigate("qvsdk://creatOrderSuccess?o1?r?a");
    EXPECT_EQ(member(delegate->last("onCreatedOrderSuccess"), "gameArea"), "a");
    EXPECT_EQ(member(delegate->last("onCreatedOrderSuccess"), "productName"), "(absent)");
    // The pay link may hold one "?" of its own. The second one here makes a part too many, so
    // nothing is loaded and the count stays at 1.
    page->webView()->navigate("qvsdk://wxPay?https://pay.invalid/h5?x=1?y=2");
    EXPECT_EQ(page->webView()->loads().size(), 1u);
    // Once the pay page is loaded, commands come from the pay site, not the SDK's page: ignored.
    page->webView()->navigate("qvsdk://wxPay?https://pay.invalid/h5?x=1");
    EXPECT_EQ(page->webView()->loads().back().url, "https://pay.invalid/h5?x=1");
    page->webView()->navigate("qvsdk://updateMobileSuccess?138%200");
    // The command came while the pay page was showing, so nothing was stored; the same command
    // from a newly opened SDK page below does store the number.
    EXPECT_EQ(shim::UserDefaults::standard().objectForKey("mobile"), nullptr);
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    sdk().qvGameSDKWebView()->webView()->navigate("qvsdk://updateMobileSuccess?138%200");
    EXPECT_EQ(shim::objc::describe(shim::UserDefaults::standard().objectForKey("mobile")), "138%200");
}

TEST_F(GameSdkTest, ActivityPageEncodesItsQueryAndTheLogHidesEveryTokenField) {
    initGame();
    // The token holds "&", "#" and a space, which would split or cut off the query if they were
    // not encoded.
    loginGame("t&k#tail x");
    sdk().openActPageWithController(nullptr, "e 1", "t1", "1", delegate);
    auto page = sdk().qvGameSDKWebView();
    EXPECT_EQ(page->webView()->loads()[0].url,
              maker->root() + "/view/activityPage/global.html?from=ios&token=t%26k%23tail%20x&entryId=e%201&entryType=t1&showScreen=1");
    EXPECT_TRUE(page->webView()->navigate("https://site.invalid/p?a=1&access_token=SECRET%26more&userToken=S2#frag"));
    stopLogCapture();
    // These include the parts of a token that follow an encoded "&" or "#", so hiding a value only
    // up to such a character would still fail.
    for (const char* secret : {"tail", "SECRET", "more", "S2"}) {
        EXPECT_EQ(log().find(secret), std::string::npos) << secret << "\n" << log();
    }
    // Just the values are replaced. Parameter names, the other parameter and the fragment stay
    // readable, and the match covers names that merely end in "token", in either case.
    EXPECT_NE(log().find("https://site.invalid/p?a=1&access_token=<hidden>&userToken=<hidden>#frag"), std::string::npos) << log();
}

TEST_F(GameSdkTest, CommandFromAnotherOriginDoesNothing) {
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    auto page = sdk().qvGameSDKWebView();
    // The page follows a link to a foreign site, which forges a payment and a command in a query.
    EXPECT_TRUE(page->webView()->navigate("https://evil.invalid/page?next=qvsdk://closeView"));
    // The command is still cancelled as a navigation, but since the page showing is not the SDK's,
    // the delegate hears nothing and the view stays open.
    EXPECT_FALSE(page->webView()->navigate("qvsdk://wxpaySuccess?o1?r?a?p?d?m"));
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_NE(page->superview(), nullptr);
    stopLogCapture();
    EXPECT_EQ(log().find("token=(null)"), std::string::npos);
}

TEST_F(GameSdkTest, CommandFromAForeignPageWhileARootPageLoadsBehindItDoesNothing) {
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    auto page = sdk().qvGameSDKWebView();
    ASSERT_TRUE(page->webView()->navigate("https://evil.invalid/page"));
    // The foreign page sends the view back to the SDK's root and forges a payment before that
    // page is shown.
    ASSERT_TRUE(page->webView()->beginProvisionalNavigation(maker->root() + "/view/activityPage/global.html"));
    // The root page has started to load but is not showing yet. A command is judged by the page on
    // screen, not by the address being loaded, so this one has no effect.
    EXPECT_FALSE(page->webView()->navigate("qvsdk://wxpaySuccess?o1?r?a?p?d?m"));
    EXPECT_TRUE(delegate->calls.empty());
    // Once the root page is shown, its own commands run.
    page->webView()->finishLoading();
    // The same command now succeeds, which shows that the silence above came from the page's
    // origin and not from the command's form.
    EXPECT_FALSE(page->webView()->navigate("qvsdk://wxpaySuccess?o1?r?a?p?d?m"));
    EXPECT_EQ(delegate->count("onPaySuccessCallback"), 1u);
}

} // namespace
