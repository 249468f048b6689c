/*
 * Drives the SDK through its public calls, its dialogs and a scripted loopback server, and judges
 * it by return codes, notifications, recorded requests and the captured log. A typical test
 * scripts the replies, initialises, signs in and then waits with pumpUntil, because results arrive
 * through the main queue. A sign-in records its notifications in the order init, login, real auth,
 * so tests wait for the last one and then read notes[1] and notes[2]. It also yields two ids, an
 * account name from the first reply and a user id from the second, and later requests must carry
 * the right one. One group repeats the agreement and pay pages in the real web engine.
 */
#include "SorvikSdk/ChannelTestSupport.h"

#include "SorvikSdk/SDK/Channel/SorvikFloatView.h"
#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/api/SorvikURLSession.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/adsupport/DeviceIdentity.h"
#include "shim/foundation/NotificationCenter.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/URLOpener.h"
#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebView.h"

#include "support/Loopback.h"
#include "support/TempDir.h"
#include "support/XdgFolders.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using sorvik_test::ChannelTest;
using sorvik_test::info;

SorvikSDK& sdk() { return SorvikSDK::defaultInstance(); }

// Renders a request member so that its JSON type shows: text comes back as it is, a number as '#'
// with six decimals, so the number 77 reads "#77.000000" and the text "77" reads "77". A missing
// member gives "(absent)" and other types "?", so a wrong type fails as a plain mismatch instead
// of tripping rapidjson's assertions.
std::string member(const rapidjson::Value& request, const char* key) {
    const auto& members = request["members"];
    if (!members.IsObject() || !members.HasMember(key)) {
        return "(absent)";
    }
    const auto& value = members[key];
    return value.IsString() ? value.GetString() : (value.IsNumber() ? "#" + std::to_string(value.GetDouble()) : "?");
}

// Plays the user's return to the game, the moment at which an opened WeChat payment is reported as
// finished.
void postBecomeActive() {
    shim::NotificationCenter::defaultCenter().post({shim::kApplicationDidBecomeActiveNotification, nullptr, nullptr});
}

// --- init ---------------------------------------------------------------------------------------

TEST_F(ChannelTest, InitWithEmptyGameIdFailsWithMinusTenEvenWhenThePlistHasOne) {
    // The plist id doesn't stand in for an empty one passed to init: the call returns -10 at once,
    // and the same code also arrives as an init notification.
    writeConfig("<key>gameid</key><integer>77</integer>");
    EXPECT_EQ(sdk().initWithConfig(std::make_shared<SorvikSDKInitConfig>()), -10);
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiInitDidFinished) == 1; }));
    EXPECT_EQ(info(notes[0], "error"), "-10");
}

TEST_F(ChannelTest, UnreachableNetworkPostsNothingUntilTheFirstReachableTickThenOneNotification) {
    // Flags of 0 mean no network. Init still returns 0 and three ticks of the manual clock bring
    // no failure, so the game hears neither success nor error until the network is back; login
    // answers -20 meanwhile.
    shim::NetworkReachability::setCurrentFlags(0);
    auto config = std::make_shared<SorvikSDKInitConfig>();
    config->gameid = "1001";
    EXPECT_EQ(sdk().initWithConfig(config), 0);
    for (int i = 0; i < 3; ++i) {
        advance(1.0);
    }
    EXPECT_EQ(notes.size(), 0u);
    EXPECT_EQ(sdk().login(), -20);
    shim::NetworkReachability::setCurrentFlags(shim::NetworkReachability::Reachable);
    advance(1.0);
    // Five more seconds give a repeating check the time to post again; the count must stay at one.
    advance(5.0);
    ASSERT_EQ(count(kSorvikSDKNotiInitDidFinished), 1u);
    EXPECT_EQ(info(notes[0], "error"), "0");
    EXPECT_TRUE(sdk().isInitialised());
}

TEST_F(ChannelTest, InitReturnsBeforeTheSdkIsInitialisedSoLoginInTheSameTurnIsMinusTwenty) {
    auto config = std::make_shared<SorvikSDKInitConfig>();
    config->gameid = "1001";
    EXPECT_EQ(sdk().initWithConfig(config), 0);
    EXPECT_EQ(sdk().login(), -20);
    EXPECT_EQ(notes.size(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiInitDidFinished) == 1; }));
}

TEST_F(ChannelTest, PlistGameIdAndChannelReachTheRequestsAndTheOrientationFollowsItsFlag) {
    // initSdk passes "1001", yet the requests carry 77 in both d and x: once init gets a non-empty
    // id, the plist one replaces it.
    writeConfig("<key>gameid</key><integer>77</integer><key>channel</key><string>c9</string>"
                "<key>islandscape</key><integer>1</integer>");
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 0, "x": "no"}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiLogin) == 1; }));
    auto requests = server->requests();
    EXPECT_EQ(member(requests[0], "d"), "#77.000000");
    EXPECT_EQ(member(requests[0], "x"), "#77.000000");
    EXPECT_EQ(member(requests[0], "f"), "c9");
    EXPECT_EQ(member(requests[0], "c"), "3");
    EXPECT_EQ(member(requests[0], "z"), "alice");
    // 24 is 8 + 16, the two landscape bits of UIKit's orientation mask.
    EXPECT_EQ(sdk().supportedInterfaceOrientationsForWindow(), 24u);
}

TEST_F(ChannelTest, OrientationFallsBackToTheInfoPlistListAndChannelToItsDefault) {
    // The shell's single quotes keep the XML, with its double quotes and angle brackets, as one
    // untouched argument. The list names portrait and landscape left, yet the answer is 2, the
    // portrait bit alone.
    std::system(("printf '%s' '<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>UISupportedInterfaceOrientations</key>"
                 "<array><string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationLandscapeLeft</string>"
                 "</array></dict></plist>' > " + dir + "/bundle/Info.plist").c_str());
    EXPECT_EQ(sdk().supportedInterfaceOrientationsForWindow(), 2u);
    EXPECT_EQ(shim::objc::describe(sdk().channelType()), "cps001");
}

TEST_F(ChannelTest, AccountIdAndAdvertisingIdLiveInTheUserDefaults) {
    // A stored "(null)", the text a missing string prints as, reads back as an empty account id,
    // just as a null one does.
    SorvikSDKGameConfig::setSdkUid(nullptr);
    EXPECT_EQ(SorvikSDKGameConfig::getSdkUid(), "");
    SorvikSDKGameConfig::saveStringInfo(sorvik::text("(null)"), "SVChannelSdkAccount");
    EXPECT_EQ(SorvikSDKGameConfig::getSdkUid(), "");
    // Tracking allowed: the advertising id is stored and answered from the store afterwards.
    shim::DeviceIdentity::current().trackingAnswer = shim::DeviceIdentity::Authorized;
    EXPECT_EQ(SorvikSDKGameConfig::getUUID(), shim::DeviceIdentity::current().advertisingIdentifier);
    // After the reset the second getUUID has to find the id again, and the request count of 1
    // shows that it did so without asking for tracking permission a second time.
    shim::UserDefaults::resetStandard();
    EXPECT_EQ(SorvikSDKGameConfig::getUUID(), shim::DeviceIdentity::current().advertisingIdentifier);
    EXPECT_EQ(shim::DeviceIdentity::current().trackingRequests, 1);
}

TEST_F(ChannelTest, WithoutServerSettingsInitLogsOneLineAndLoginEndsAsWithoutReply) {
    writeConfig("", false);
    // Init still completes without a server root; the missing address shows at login, which ends
    // with -2 and sends nothing.
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiLogin) == 1; }));
    EXPECT_EQ(info(notes.back(), "error"), "-2");
    EXPECT_TRUE(server->paths().empty());
    stopLogCapture();
    EXPECT_NE(log().find("SorvikLog:Sorvik.plist has no valid \"serverroot\""), std::string::npos) << log();
}

// --- login ---------------------------------------------------------------------------------------

TEST_F(ChannelTest, LoginWithVerifiedAccountSignsInAndPostsLoginBeforeRealAuth) {
    signIn();
    EXPECT_EQ(server->paths(), (std::vector<std::string>{"/sdkmini/login/dologin", "/sdkstandard/login/index"}));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].name, kSorvikSDKNotiLogin);
    EXPECT_EQ(info(notes[1], "error"), "0");
    EXPECT_EQ(info(notes[1], "uid"), "u-42");
    EXPECT_EQ(info(notes[1], "user_token"), "tok-secret");
    EXPECT_EQ(notes[2].name, kSorvikSDKNotiRealAuth);
    EXPECT_EQ(info(notes[2], "age"), "20");
    EXPECT_EQ(info(notes[2], "isRealName"), "1");
    EXPECT_EQ(sdk().userId(), std::string("u-42"));
    auto requests = server->requests();
    // "acc-9" is the account name sent on to the second request and kept as the stored account id,
    // while "u-42" from the second reply is the uid the game sees. Role reports use both, so the
    // two must not be swapped.
    EXPECT_EQ(member(requests[1], "username"), "acc-9");
    EXPECT_EQ(SorvikSDKGameConfig::getSdkUid(), "acc-9");
    EXPECT_FALSE(SorvikFloatView::shareInstance()->isHidden());
    EXPECT_EQ(window().findByIdentifier("SorvikLoginView.panel"), nullptr);
}

// The outcomes differ in the idcheck reply and in whether the user cancels, but each goes on to
// the sign-in request. viewStays is true for the refused check alone: there the view remains open
// although the sign-in has gone on.
struct RealNameCase {
    const char* name;
    const char* idcheckReply;
    bool cancel;
    bool viewStays;
};

void PrintTo(const RealNameCase& c, std::ostream* os) { *os << c.name; }

class RealName : public ChannelTest, public ::testing::WithParamInterface<RealNameCase> {};

TEST_P(RealName, UnverifiedAccountGoesThroughTheRealNameViewAndStillSignsIn) {
    // nrz 0 brings up the real-name view; with nrz 1 the flow goes straight to the second request.
    // idcheckReply is pasted in as an array element, so it must be a whole reply object.
    server->script(std::string(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 0}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1", "age": null}}}],
        "/sdkmini/login/idcheck": [)") + GetParam().idcheckReply + "]}");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("SorvikRealView.nameF") != nullptr; }));
    if (GetParam().cancel) {
        ASSERT_TRUE(find("SorvikRealView.cancel")->tap());
    } else {
        find("SorvikRealView.nameF")->type("张三");
        find("SorvikRealView.codeF")->type("110101199001011234");
        ASSERT_TRUE(find("SorvikRealView.commit")->tap());
    }
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(notes[1].name, kSorvikSDKNotiLogin);
    EXPECT_EQ(notes[2].name, kSorvikSDKNotiRealAuth);
    // The age comes from the sign-in reply alone (null here).
    EXPECT_EQ(info(notes[2], "age"), "-1");
    EXPECT_EQ(window().findByIdentifier("SorvikRealView.panel") != nullptr, GetParam().viewStays);
    auto paths = server->paths();
    EXPECT_EQ(paths.back(), "/sdkstandard/login/index");
    if (!GetParam().cancel) {
        EXPECT_EQ(member(server->requests()[1], "id"), "110101199001011234");
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RealName,
                         ::testing::Values(RealNameCase{"Passed", R"({"json": {"z": 1, "nrz": 2}})", false, false},
                                           RealNameCase{"Refused", R"({"json": {"z": 0}})", false, true},
                                           RealNameCase{"Cancelled", R"({"json": {"z": 1}})", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, RefusedSignInPostsMinusThreeShowsNoFloatButtonAndLeavesNoUser) {
    // The account itself passes; it is the second request that refuses with a 0. Its text b
    // becomes the notification's msg, real auth is still posted with the unknown age -1, and since
    // no user is kept, logout answers -301 as it does after a logout.
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 0, "b": "账号被封"}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(info(notes[1], "error"), "-3");
    EXPECT_EQ(info(notes[1], "msg"), "账号被封");
    EXPECT_EQ(info(notes[2], "age"), "-1");
    EXPECT_EQ(window().findByIdentifier("SorvikFloatView"), nullptr);
    EXPECT_EQ(sdk().logout(), -301);
    EXPECT_NE(window().findByIdentifier("SorvikMsg"), nullptr);
}

TEST_F(ChannelTest, SignInWithoutUsableReplyPostsMinusTwo) {
    // What counts is the body that can't be decoded, not the status: a later test sends a good
    // body with status 500 and has it accepted.
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"status": 500, "raw": "<html>oops</html>"}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(info(notes[1], "error"), "-2");
    EXPECT_EQ(info(notes[1], "msg"), "(null)");
}

// A sign-in reply padded past the body cap is no reply; one well under it is still read.
struct PaddedReply {
    const char* name;
    // The pad grows on the wire. Base64 makes 4 characters of 3 bytes, and each is sent as a '_'
    // and a number of two or three digits, so as 3 to 4 bytes. An eighth of the cap becomes a
    // sixth of it in characters and at most about two thirds of it in bytes; half the cap becomes
    // two thirds in characters and at least twice the cap in bytes.
    size_t padBytes;
    const char* error;
};

void PrintTo(const PaddedReply& c, std::ostream* os) { *os << c.name; }

class ReplySize : public ChannelTest, public ::testing::WithParamInterface<PaddedReply> {};

TEST_P(ReplySize, SignInReplyOverTheCapIsNoReply) {
    std::string pad(GetParam().padBytes, '7');
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}, "pad": ")" +
                   pad + R"("}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(info(notes[1], "error"), GetParam().error);
}

// Each scrambled character takes at least three bytes on the wire.
INSTANTIATE_TEST_SUITE_P(Bodies, ReplySize,
                         ::testing::Values(PaddedReply{"UnderTheCap", SorvikURLSession::kMaxReplyBytes / 8, "0"},
                                           PaddedReply{"OverTheCap", SorvikURLSession::kMaxReplyBytes / 2, "-2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, ReplyWithStatus500AndLineBrokenBodyIsStillRead) {
    // The 40-digit pad brings the JSON past 48 bytes, so its base64 is longer than 64 characters
    // and the wrapped body really has a line break inside.
    server->script(R"({"/sdkmini/login/dologin": [{"status": 500, "wrap": true, "json": {"z": 1, "b": "acc-9", "nrz": 1, "pad": "0123456789012345678901234567890123456789"}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(info(notes[1], "error"), "0");
}

TEST_F(ChannelTest, ConsentOffSendsNothingAndRegistrationIsFollowedByLogin) {
    server->script(R"({"/sdkmini/login/register": [{"json": {"z": 1}}],
        "/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "t", "logintime": "1"}}}]})");
    initSdk();
    ASSERT_EQ(sdk().login(), 0);
    // Consent hasn't been given, so this tap must end in the hint text with no request. pump()
    // lets a wrongly queued request go out before the paths are read.
    ASSERT_TRUE(find("SorvikLoginView.loginBtn")->tap());
    pump();
    EXPECT_TRUE(server->paths().empty());
    EXPECT_NE(window().findByText("需要确认用户隐私协议"), nullptr);
    // submitLogin opens a dialog itself, so the one still open is removed to keep find() from
    // meeting two panels.
    find("SorvikLoginView.panel")->removeFromSuperview();
    submitLogin(true);
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    EXPECT_EQ(server->paths(), (std::vector<std::string>{"/sdkmini/login/register", "/sdkmini/login/dologin",
                                                         "/sdkstandard/login/index"}));
    EXPECT_EQ(member(server->requests()[0], "b"), "pw-secret");
}

TEST_F(ChannelTest, AgreementLinksOpenTheirPagesOverTheLoginDialog) {
    initSdk();
    ASSERT_EQ(sdk().login(), 0);
    find("SorvikLoginView.nameF")->type("kept");
    struct {
        const char* link;
        const char* title;
        const char* page;
    } links[] = {{"SorvikLoginView.userAgreement", "用户协议", "/useragreement.html"},
                 {"SorvikLoginView.privacyPolicy", "隐私政策", "/privacyagreement.html"}};
    for (const auto& link : links) {
        ASSERT_TRUE(find(link.link)->tap());
        EXPECT_EQ(find("SorvikAgreementView.titleL")->text(), link.title);
        auto* web = static_cast<shim::WebView*>(find("SorvikAgreementView.webView"));
        // A count of 1 for the second link too shows that each opening gets a new web view; a
        // reused one would have counted 2.
        ASSERT_EQ(web->loads().size(), 1u);
        EXPECT_EQ(web->loads()[0].url, server->root() + link.page);
        ASSERT_TRUE(find("SorvikAgreementView.back")->tap());
        EXPECT_EQ(window().findByIdentifier("SorvikAgreementView.panel"), nullptr);
    }
    EXPECT_EQ(find("SorvikLoginView.nameF")->text(), "kept");
}

TEST_F(ChannelTest, RotationRebuildsTheLoginDialogEmptyAndInLoginMode) {
    initSdk();
    ASSERT_EQ(sdk().login(), 0);
    find("SorvikLoginView.nameF")->type("alice");
    find("SorvikLoginView.statusBtn")->tap();
    EXPECT_EQ(find("SorvikLoginView.titleL")->text(), "注册");
    shim::DeviceStatus::current().orientation = shim::DeviceStatus::LandscapeRight;
    shim::NotificationCenter::defaultCenter().post(
        {shim::kApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr});
    EXPECT_EQ(find("SorvikLoginView.nameF")->text(), "");
    EXPECT_EQ(find("SorvikLoginView.titleL")->text(), "登录");
    EXPECT_EQ(window().findAll([](const shim::View& v) { return v.identifier() == "SorvikLoginView.panel"; }).size(), 1u);
    shim::DeviceStatus::reset();
}

// --- logout, float button, roles -------------------------------------------------------------------

TEST_F(ChannelTest, LogoutAnswersByStateAndPostsOnlyForASignedInUser) {
    // Logout has three answers: -20 before init, 0 for a signed-in user, -301 once no user is
    // left. The second call after sign-in comes without a pump in between, so the user is gone as
    // soon as the first returns, while the notification is waited for on the main queue.
    EXPECT_EQ(sdk().logout(), -20);
    signIn();
    EXPECT_EQ(sdk().logout(), 0);
    EXPECT_EQ(sdk().logout(), -301);
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiLogout) == 1; }));
    EXPECT_EQ(info(*last(kSorvikSDKNotiLogout), "error"), "0");
    EXPECT_TRUE(SorvikFloatView::shareInstance()->isHidden());
    // logout() clears the real-name info as well, unlike a logout by the float button, which
    // leaves it in place (see the next test).
    EXPECT_EQ(sdk().realNameInfo(), nullptr);
}

TEST_F(ChannelTest, FloatButtonTapsBringItOutThenLogOutOnce) {
    signIn();
    auto floatView = SorvikFloatView::shareInstance();
    shim::View* button = find("SorvikFloatView.mainBtn");
    // Within the first second it is neither on an edge nor out: nothing happens.
    ASSERT_TRUE(button->tap());
    EXPECT_FALSE(floatView->isShowAll);
    // After a second the button tucks into the right edge: its centre sits on x = 375, so half of
    // its 40 points are off screen, and y is 333.5 + 20 = 353.5. The next tap brings it out to 375
    // - 20 = 355, and a tap on the fully visible button logs out.
    advance(1.0);
    EXPECT_EQ(floatView->center().x, 375);
    EXPECT_EQ(floatView->center().y, 667.0 / 2 + 20);
    ASSERT_TRUE(button->tap());
    EXPECT_TRUE(floatView->isShowAll);
    EXPECT_EQ(floatView->center().x, 355);
    ASSERT_TRUE(button->tap());
    pump();
    EXPECT_EQ(count(kSorvikSDKNotiLogout), 1u);
    EXPECT_TRUE(floatView->isHidden());
    EXPECT_FALSE(sdk().userId());
    EXPECT_NE(sdk().realNameInfo(), nullptr);
}

// Centres at three moments: at the release, right after the snap, and after the one-second tuck.
// An x up to 187.5, half of 375, goes to the left: {100, 30} snaps to {20, 20}, then tucks to {0,
// 20}. Near the top or bottom y is pulled into the corner too, 30 to 20 and 640 to 647, while 300
// and 400 stay.
struct SnapCase {
    const char* name;
    shim::Point release;
    shim::Point snapped;
    shim::Point tucked;
};

void PrintTo(const SnapCase& c, std::ostream* os) { *os << c.name; }

class FloatSnap : public ChannelTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(FloatSnap, ReleaseSnapsToTheNearerEdgeThenTucks) {
    auto floatView = SorvikFloatView::shareInstance();
    floatView->SV_locationChange(SorvikFloatView::PanState::Began, {});
    floatView->SV_locationChange(SorvikFloatView::PanState::Changed, GetParam().release);
    floatView->SV_locationChange(SorvikFloatView::PanState::Ended, GetParam().release);
    EXPECT_EQ(floatView->center().x, GetParam().snapped.x);
    EXPECT_EQ(floatView->center().y, GetParam().snapped.y);
    advance(1.0);
    EXPECT_EQ(floatView->center().x, GetParam().tucked.x);
    EXPECT_EQ(floatView->center().y, GetParam().tucked.y);
}

// Screen 375 × 667, button 40 × 40.
INSTANTIATE_TEST_SUITE_P(Releases, FloatSnap,
                         ::testing::Values(SnapCase{"TopRightCorner", {315, 10}, {355, 20}, {375, 20}},
                                           SnapCase{"TopLeftCorner", {100, 30}, {20, 20}, {0, 20}},
                                           SnapCase{"BottomLeftCorner", {100, 640}, {20, 647}, {0, 647}},
                                           SnapCase{"MiddleExactlyHalfIsLeft", {187.5, 300}, {20, 300}, {0, 300}},
                                           SnapCase{"RightSideMiddle", {300, 400}, {355, 400}, {375, 400}},
                                           SnapCase{"RightEdgeAboveTop", {370, 5}, {355, 20}, {375, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, RoleReportSendsBothRequestsOnlyForASignedInUser) {
    auto role = std::make_shared<SorvikSDKGameRoleInfo>();
    role->gameRoleID = "r1";
    role->serverId = "s1";
    role->gameUserLevel = "9";
    // Nobody is signed in yet, so this report is dropped with the log line checked at the end.
    sdk().updateRoleInfoWith(role, true);
    signIn();
    server->script(R"({"/sdkmini/User/setRole": [{"json": {"z": 1}}], "/sdkstandard/role/index": [{"json": {"a": 1}}]})");
    sdk().updateRoleInfoWith(role, false);
    // Two of the four requests belong to the sign-in. The two reports may arrive in either order,
    // so the loop tells them apart by path.
    ASSERT_TRUE(pumpUntil([&] { return server->paths().size() == 4; }));
    auto requests = server->requests();
    for (size_t i = 2; i < 4; ++i) {
        std::string path = requests[i]["path"].GetString();
        if (path == "/sdkmini/User/setRole") {
            EXPECT_EQ(member(requests[i], "c"), "r1");
            // The test sets no such text, so this is a default that gets sent, whereas the unset
            // party id is left out of the other request.
            EXPECT_EQ(member(requests[i], "h"), "扩展参数");
            EXPECT_EQ(member(requests[i], "z"), "acc-9");
        } else {
            EXPECT_EQ(path, "/sdkstandard/role/index");
            EXPECT_EQ(member(requests[i], "username"), "u-42");
            EXPECT_EQ(member(requests[i], "rolelevel"), "9");
            EXPECT_EQ(member(requests[i], "partyid"), "(absent)");
        }
    }
    stopLogCapture();
    EXPECT_NE(log().find("SorvikLog:渠道sdk用户已退出，上报没有意义了"), std::string::npos);
}

// --- pay ----------------------------------------------------------------------------------------

class PayTest : public ChannelTest {
protected:
    // Leaves the pay view open with the coin balance loaded. payScript is pasted into the object
    // of scripted replies, so it is either empty or starts with a comma followed by further path
    // entries. The return type is void because gtest's ASSERT macros require it.
    void startPay(const std::string& payScript) {
        signIn();
        server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": 1, "c": {"orderid": "ch-77"}}}],
            "/sdkmini/pay/getPayWay": [{"json": {"code": 1, "ttb": "50"}}])" + payScript + "}");
        order = std::make_shared<SorvikSDKPayOrderInfo>();
        order->productName = "宝石";
        order->cpOrderID = "cp-1_1001";
        order->count = 2;
        order->amount = 6.5f;
        auto role = std::make_shared<SorvikSDKGameRoleInfo>();
        role->gameRoleID = "r1";
        ASSERT_EQ(sdk().payOrderInfo(order, role), 0);
        // The label with the scripted 50 shows that the getPayWay reply has arrived, so the tests
        // tap on a view that has its data.
        ASSERT_TRUE(pumpUntil([&] {
            shim::View* balance = window().findByIdentifier("SorvikPayView.ptbL");
            return balance != nullptr && balance->text() == "平台币余额：50";
        }));
    }

    bool payNotified() { return count(kSorvikSDKNotiRecharge) > 0; }

    std::shared_ptr<SorvikSDKPayOrderInfo> order;
};

TEST_F(PayTest, PlatformCoinsPaySendsTextAmountsAndReportsSuccess) {
    startPay(R"(, "/sdkmini/ttbpay/ttbnew": [{"json": {"z": 1, "c": "已支付"}}])");
    // The SDK fills the empty description from count and product name in the caller's own order
    // object, which is why the fixture keeps the order.
    EXPECT_EQ(order->productDesc, std::string("2宝石"));
    EXPECT_EQ(find("SorvikPayView.priceL")->text(), "价格：6.5元");
    ASSERT_TRUE(find("SorvikPayView.ptbBtn")->tap());
    // The busy cover now hides every control, the close button included.
    EXPECT_FALSE(find("SorvikPayView.close")->tap());
    ASSERT_TRUE(pumpUntil([&] { return payNotified(); }));
    const auto& note = *last(kSorvikSDKNotiRecharge);
    EXPECT_EQ(info(note, "error"), "0");
    EXPECT_EQ(info(note, "msg"), "Pay success");
    EXPECT_EQ(info(note, "cpOrderId"), "cp-1_1001");
    EXPECT_EQ(info(note, "orderId"), "ch-77");
    // coins refers into the parsed document, so the document needs a name that lives as long; the
    // pay request is the last one recorded.
    auto requests = server->requests();
    const auto& coins = requests[requests.Size() - 1];
    // The amount goes out as text here, while the WeChat request sends it as a number,
    // "#6.500000".
    EXPECT_EQ(member(coins, "p"), "6.5");
    EXPECT_EQ(member(coins, "b"), "6.5");
    EXPECT_EQ(member(coins, "y"), "ch-77");
    EXPECT_EQ(member(coins, "l"), "2宝石");
    EXPECT_EQ(member(coins, "xx"), "1");
    pump();
    EXPECT_EQ(window().findByIdentifier("SorvikPayView.panel"), nullptr);
}

TEST_F(PayTest, WeChatPayOpensTheAppAndReportsSuccessOnlyOnTheReturn) {
    startPay(R"(, "/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": "https://pay.invalid/h5?id=1"}}])");
    // Becoming active before the WeChat app was opened reports nothing.
    postBecomeActive();
    ASSERT_TRUE(find("SorvikPayView.wxBtn")->tap());
    ASSERT_TRUE(pumpUntil([&] {
        auto* web = static_cast<shim::WebView*>(window().findByIdentifier("SorvikPayView.webView"));
        return web != nullptr && !web->loads().empty();
    }));
    auto* web = static_cast<shim::WebView*>(find("SorvikPayView.webView"));
    EXPECT_EQ(web->loads()[0].url, "https://pay.invalid/h5?id=1");
    EXPECT_EQ(web->loads()[0].headers.at("Referer"), server->root());
    // Web addresses are let through; the weixin link is cancelled in the page and handed to
    // URLOpener instead. The hand-over reports nothing by itself, it makes the next return to the
    // game count as success.
    EXPECT_TRUE(web->navigate("https://pay.invalid/redirect"));
    EXPECT_FALSE(web->navigate("weixin://wap/pay?prepayid=9"));
    EXPECT_EQ(web->cancelledNavigations(), std::vector<std::string>{"weixin://wap/pay?prepayid=9"});
    EXPECT_EQ(shim::URLOpener::shared().openedURLs(), std::vector<std::string>{"weixin://wap/pay?prepayid=9"});
    pump();
    EXPECT_FALSE(payNotified());
    postBecomeActive();
    // The second return must find the payment already settled, so the count stays at one.
    postBecomeActive();
    pump();
    ASSERT_EQ(count(kSorvikSDKNotiRecharge), 1u);
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "0");
    auto requests = server->requests();
    const auto& wx = requests[requests.Size() - 1];
    EXPECT_EQ(member(wx, "p"), "#6.500000");
    EXPECT_EQ(member(wx, "z"), "wx");
    EXPECT_EQ(member(wx, "os"), "ios");
}

struct WeChatFailure {
    enum How { PageFails, AppRefuses, NoAppOnTheSystem };
    const char* name;
    How how;
};

void PrintTo(const WeChatFailure& c, std::ostream* os) { *os << c.name; }

class WeChatFailed : public PayTest, public ::testing::WithParamInterface<WeChatFailure> {};

TEST_P(WeChatFailed, ReportsPayFailNotSuccess) {
    startPay(R"(, "/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": "https://pay.invalid/h5"}}])");
    ASSERT_TRUE(find("SorvikPayView.wxBtn")->tap());
    // failLoading needs a load under way, so the wait is for isLoading and not just for the view.
    ASSERT_TRUE(pumpUntil([&] {
        auto* web = static_cast<shim::WebView*>(window().findByIdentifier("SorvikPayView.webView"));
        return web != nullptr && web->isLoading();
    }));
    auto* web = static_cast<shim::WebView*>(find("SorvikPayView.webView"));
    // The folder is declared before the optional that uses it, so it is destroyed after it.
    // desktop is filled just for the case that asks the real system handlers: with an empty folder
    // no application for the link turns up.
    velamo_test::TempDir noApplications;
    std::optional<velamo_test::XdgFolders> desktop;
    if (GetParam().how == WeChatFailure::PageFails) {
        web->failLoading("could not connect");
    } else {
        if (GetParam().how == WeChatFailure::AppRefuses) {
            shim::URLOpener::shared().setOpensURLs(false);
        } else {
            desktop.emplace(noApplications.path());
            shim::URLOpener::shared().useSystemHandlers();
        }
        web->navigate("weixin://wap/pay?prepayid=9");
    }
    // Coming back after a failure must not be taken for a completed payment; -400 stays the one
    // report.
    postBecomeActive();
    pump();
    ASSERT_EQ(count(kSorvikSDKNotiRecharge), 1u);
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "-400");
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "msg"), "Pay fail");
}

INSTANTIATE_TEST_SUITE_P(Paths, WeChatFailed,
                         ::testing::Values(WeChatFailure{"PageFailsToLoad", WeChatFailure::PageFails},
                                           WeChatFailure{"AppCannotOpen", WeChatFailure::AppRefuses},
                                           WeChatFailure{"NoAppForTheLinkOnTheSystem", WeChatFailure::NoAppOnTheSystem}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the same pages in the real web engine, headless ------------------------------------------------

// The engine's own X server gets its display now, before main, while no thread runs.
const bool privateDisplayChosen = shim::WebEngine::choosePrivateDisplay();

// The web engine enabled: views load their pages from the loopback channel server.
template <typename Base> class OnEngine : public Base {
protected:
    // The engine runs on the fixture's loop, so the base has to build that first. Base is a
    // template parameter, so its members must be reached through this->.
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(privateDisplayChosen);
        shim::WebEngine::shared().enable(*this->loop, 0);
    }
    void TearDown() override {
        // The engine is shut down while the loop it was given still exists.
        shim::WebEngine::shared().disable();
        Base::TearDown();
    }
    // Pages are fetched with GET, which separates them from the SDK's own calls: after startPay
    // the list is expected to hold the pay page and none of the API paths.
    std::vector<std::string> pagesServed() {
        std::vector<std::string> pages;
        auto requests = this->server->requests();
        for (const auto& request : requests.GetArray()) {
            if (std::string(request["method"].GetString()) == "GET") {
                pages.push_back(request["path"].GetString());
            }
        }
        return pages;
    }
};

using AgreementOnEngine = OnEngine<ChannelTest>;

// The page's script changes location by itself, so the view found before the wait must commit the
// second address with no further tap. Waiting for isLoading to end as well keeps the checks from
// running in the middle of a load.
TEST_F(AgreementOnEngine, AgreementPageLoadsAndItsOwnScriptMovesOnInTheSameView) {
    initSdk();
    server->script(R"({"/useragreement.html": [{"raw": "<script>location = '/privacyagreement.html';</script>"}],
        "/privacyagreement.html": [{"raw": "<p>privacy</p>"}]})");
    ASSERT_EQ(sdk().login(), 0);
    ASSERT_TRUE(find("SorvikLoginView.userAgreement")->tap());
    auto* web = static_cast<shim::WebView*>(find("SorvikAgreementView.webView"));
    const std::string privacy = server->root() + "/privacyagreement.html";
    ASSERT_TRUE(pumpWebUntil([&] { return web->committedURL() == privacy && !web->isLoading(); }));
    EXPECT_EQ(pagesServed(), (std::vector<std::string>{"/useragreement.html", "/privacyagreement.html"}));
    EXPECT_EQ(web->navigations(), (std::vector<std::string>{server->root() + "/useragreement.html", privacy}));
}

using PayOnEngine = OnEngine<PayTest>;

TEST_F(PayOnEngine, PayPageScriptHandsWeChatToTheAppAndTheReturnReportsSuccess) {
    // The loopback server supplies the pay page, and its script does what navigate() does by hand
    // in the WeChat test above.
    startPay(R"(, "/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": ")" + server->root() + R"(/h5pay.html"}}],
        "/h5pay.html": [{"raw": "<script>location = 'weixin://wap/pay?prepayid=9';</script>"}])");
    ASSERT_TRUE(find("SorvikPayView.wxBtn")->tap());
    ASSERT_TRUE(pumpWebUntil([&] { return !shim::URLOpener::shared().openedURLs().empty(); }));
    EXPECT_EQ(shim::URLOpener::shared().openedURLs(), std::vector<std::string>{"weixin://wap/pay?prepayid=9"});
    EXPECT_EQ(pagesServed(), std::vector<std::string>{"/h5pay.html"});
    postBecomeActive();
    pump();
    ASSERT_EQ(count(kSorvikSDKNotiRecharge), 1u);
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "0");
}

TEST_F(PayOnEngine, PayPageThatCannotBeReachedReportsPayFail) {
    // Nothing listens on a free port, so the engine's own load error drives the failure, without
    // failLoading and without a return to the game.
    const std::string closed = "http://127.0.0.1:" + std::to_string(velamo_test::freeLoopbackPort()) + "/h5pay.html";
    startPay(R"(, "/sdkmini/wxh5/h5pay": [{"json": {"z": 1, "b": ")" + closed + R"("}}])");
    ASSERT_TRUE(find("SorvikPayView.wxBtn")->tap());
    ASSERT_TRUE(pumpWebUntil([&] { return count(kSorvikSDKNotiRecharge) == 1; }));
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "-400");
}

TEST_F(PayTest, ClosingThePayViewReportsCancelOnce) {
    startPay("");
    ASSERT_TRUE(find("SorvikPayView.close")->tap());
    // A return to the game after closing must not add a success to the -401.
    postBecomeActive();
    pump();
    ASSERT_EQ(count(kSorvikSDKNotiRecharge), 1u);
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "-401");
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "msg"), "Pay cancel");
}

TEST_F(ChannelTest, PayAnswersByStateAndARefusedOrderPostsMinusFourHundred) {
    auto order = std::make_shared<SorvikSDKPayOrderInfo>();
    order->cpOrderID = "cp-2";
    // The return value tells whether the order was taken up: -20 before init, 0 afterwards, even
    // with a null role. The server's refusal comes later as a notification with -400, its text as
    // msg and the game's own order id.
    EXPECT_EQ(sdk().payOrderInfo(order, nullptr), -20);
    signIn();
    server->script(R"({"/sdkstandard/pay/index": [{"json": {"a": 0, "b": "限额"}}]})");
    EXPECT_EQ(sdk().payOrderInfo(order, nullptr), 0);
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRecharge) == 1; }));
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "error"), "-400");
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "msg"), "限额");
    EXPECT_EQ(info(*last(kSorvikSDKNotiRecharge), "cpOrderId"), "cp-2");
}

// --- log ------------------------------------------------------------------------------------------

TEST_F(ChannelTest, LogHoldsNoPasswordTokenSignatureIdNumberOrAdvertisingId) {
    // With tracking allowed the SDK really has an advertising id that could reach the log, and the
    // nrz 0 reply adds the real-name step so that an id number is handled too.
    shim::DeviceIdentity::current().trackingAnswer = shim::DeviceIdentity::Authorized;
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "d": "sig-secret", "nrz": 0}}],
        "/sdkmini/login/idcheck": [{"json": {"z": 1, "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "tok-secret", "logintime": "1"}}}]})");
    initSdk();
    submitLogin();
    ASSERT_TRUE(pumpUntil([&] { return window().findByIdentifier("SorvikRealView.nameF") != nullptr; }));
    find("SorvikRealView.nameF")->type("张三");
    find("SorvikRealView.codeF")->type("110101199001011234");
    find("SorvikRealView.commit")->tap();
    ASSERT_TRUE(pumpUntil([&] { return count(kSorvikSDKNotiRealAuth) == 1; }));
    stopLogCapture();
    // This line proves that the capture recorded the sign-in; on an empty log the searches below
    // would pass without testing a thing.
    EXPECT_NE(log().find("SorvikLog:聚合登录结果"), std::string::npos) << log();
    for (const std::string& secret : {std::string("pw-secret"), std::string("tok-secret"), std::string("sig-secret"),
                                      std::string("110101199001011234"),
                                      shim::DeviceIdentity::current().advertisingIdentifier}) {
        EXPECT_EQ(log().find(secret), std::string::npos) << secret << " in\n" << log();
    }
}

} // namespace
