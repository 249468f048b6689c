/*
 * Checks the floating ball on a 375 by 667 point screen: its single shared instance, the menu
 * beside it, the snap to a side after a drag, the tuck into the edge after four seconds' rest, and
 * the pages its entries open. The tests put the ball in the key window, drive it with taps, pan
 * states and posted notifications, then read frames and views back by identifier. Time passes
 * through advance(), so rest periods need no real waiting. The ball is shared by the process, and
 * the fixture resets it before and after each test; otherwise place, delegate and menu would carry
 * over.
 */
#include "QVGAMESDK/GameSdkTestSupport.h"

#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"
#include "QVGAMESDK/Support/SuspendBall.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/UserDefaults.h"
#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"
#include "shim/webkit/WebView.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The screen in points. With a ball 60 wide, resting right means x = 375 - 60 = 315, and tucked
// right means x = 375 - 25 = 350.
constexpr double W = 375;
constexpr double H = 667;

// Records the tapped entries in order and checks that the tag handed over is the entry view's own.
// The ball holds its delegate weakly, so a test must keep the shared pointer alive itself.
class RecordingBallDelegate : public SuspendBallDelegte {
public:
    std::vector<int> tags;
    void suspendBall(shim::View& entry, int tag) override {
        EXPECT_EQ(entry.tag(), tag);
        tags.push_back(tag);
    }
};

class SuspendBallTest : public qv_test::GameSdkTest {
protected:
    void SetUp() override {
        GameSdkTest::SetUp();
        shim::Screen::setMainSize({W, H});
        shim::DeviceStatus::reset();
        // The reset follows the screen size, so the ball a test creates next is built for this
        // screen.
        SuspendBall::resetShared();
    }
    void TearDown() override {
        SuspendBall::resetShared();
        GameSdkTest::TearDown();
    }

    void setDefault(const std::string& key, const std::string& value) {
        shim::UserDefaults::standard().setObject(sorvik::text(value), key);
    }
    // The shared ball at its default place in the key window.
    std::shared_ptr<SuspendBall> placedBall() {
        // The default frame is 60 by 60 at (0, 150), so the centre is (30, 180). Adding the ball
        // to the window also starts its rest period.
        auto ball = SuspendBall::createBall();
        shim::Window::keyWindow()->rootView()->addSubview(ball);
        return ball;
    }
    shim::View* menuInWindow() { return shim::Window::keyWindow()->findByIdentifier("SuspendBall.menu"); }
    // A whole drag: touch down on the ball, move, release at `end`.
    void drag(SuspendBall& ball, const shim::Point& end) {
        // The points are centres, not origins. A drag from the default place to (365, 300) passes
        // (197.5, 240) on the way, half way between the two.
        ball.moveSuspend(SuspendBall::PanState::Began, ball.center());
        ball.moveSuspend(SuspendBall::PanState::Changed, {(ball.center().x + end.x) / 2, (ball.center().y + end.y) / 2});
        ball.moveSuspend(SuspendBall::PanState::Ended, end);
    }
    QVGameSDKWebView* openedPage() {
        // Null stands both for no page on the screen and for a view of another type under that
        // identifier.
        return dynamic_cast<QVGameSDKWebView*>(shim::Window::keyWindow()->findByIdentifier("QVGameSDKWebView"));
    }
};

TEST_F(SuspendBallTest, CreateBallTwiceReturnsTheSameBallWithItsFirstFrameAndDelegate) {
    auto first = SuspendBall::createBall();
    auto other = std::make_shared<RecordingBallDelegate>();
    auto second = SuspendBall::suspendBallWithFrame({{100, 100}, {80, 80}}, other);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->frame().origin.x, 0);
    EXPECT_EQ(second->frame().origin.y, 150);
    EXPECT_EQ(second->frame().size.width, 60);
    // `other` is still alive here, so a null delegate means that the second call's delegate was
    // not taken, not that it has expired.
    EXPECT_EQ(second->delegate.lock(), nullptr);
}

// An empty `bbsSwitch` leaves the key unset, which is a different case from a stored "0", though
// both must give three entries.
struct MenuCase {
    const char* name;
    std::optional<std::string> bbsSwitch;
    std::vector<std::string> titles;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a GoogleTest class, so the parameter comes in through WithParamInterface
// rather than TestWithParam.
class BallMenu : public SuspendBallTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(BallMenu, TapOpensTheEntriesBesideTheBallAndATapAgainClosesThem) {
    if (GetParam().bbsSwitch) {
        setDefault("bbsSwitch", *GetParam().bbsSwitch);
    }
    auto ball = placedBall();
    std::vector<std::string> events;
    ball->show = [&](bool open) { events.push_back(open ? "show YES" : "show NO"); };
    ball->close = [&](bool open) { events.push_back(open ? "close YES" : "close NO"); };
    ASSERT_TRUE(ball->tap());
    shim::View* menu = menuInWindow();
    ASSERT_NE(menu, nullptr);
    size_t n = GetParam().titles.size();
    // The menu counts 41 points an entry while the entries step by 50: three entries give a width
    // of 123 with origins at 0, 50 and 100.
    EXPECT_EQ(menu->frame().size.width, 41.0 * n);
    // Left half: the menu starts 5 points right of the ball, centred on it vertically.
    EXPECT_EQ(menu->frame().origin.x, 65);
    EXPECT_EQ(menu->center().y, ball->center().y);
    ASSERT_EQ(menu->subviews().size(), n);
    for (size_t i = 0; i < n; ++i) {
        // Tags count from 60 in menu order; the delegate is told these numbers when an entry is
        // tapped.
        EXPECT_EQ(menu->subviews()[i]->tag(), 60 + static_cast<int>(i));
        EXPECT_EQ(menu->subviews()[i]->frame().origin.x, 50.0 * i);
        EXPECT_NE(menu->subviews()[i]->findByText(GetParam().titles[i]), nullptr) << GetParam().titles[i];
    }
    // No tuck while the menu is open.
    advance(10);
    EXPECT_EQ(ball->frame().origin.x, 0);
    ASSERT_TRUE(ball->tap());
    EXPECT_EQ(menuInWindow(), nullptr);
    // Each block gets the menu's new state, so closing calls `close` with NO, and neither block
    // runs twice.
    EXPECT_EQ(events, (std::vector<std::string>{"show YES", "close NO"}));
}

INSTANTIATE_TEST_SUITE_P(
    Switch, BallMenu,
    ::testing::Values(MenuCase{"NoForumSwitch", std::nullopt, {"用户", "礼包", "客服"}},
                      MenuCase{"ForumSwitchOff", std::string("0"), {"用户", "礼包", "客服"}},
                      MenuCase{"ForumSwitchOn", std::string("1"), {"用户", "礼包", "客服", "论坛"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuspendBallTest, RestingBallTucksAfterFourSecondsAndATapUnfoldsItWithoutTheMenu) {
    auto ball = placedBall();
    // The two steps stand on either side of the four-second limit, at 3.9 and 4.1 seconds. Tucked,
    // the ball lies at x = -25 and 35 of its 60 points stay visible.
    advance(3.9);
    EXPECT_EQ(ball->frame().origin.x, 0);
    advance(0.2);
    EXPECT_EQ(ball->frame().origin.x, -25);
    ASSERT_TRUE(ball->tap());
    EXPECT_EQ(ball->frame().origin.x, 0);
    EXPECT_EQ(menuInWindow(), nullptr);
    // Unfolding starts a new rest period, so the ball tucks again by itself.
    advance(4.1);
    EXPECT_EQ(ball->frame().origin.x, -25);
}

TEST_F(SuspendBallTest, BallPlacedLaterRestsFourSecondsFromItsPlacement) {
    auto ball = SuspendBall::createBall();
    advance(2);
    shim::Window::keyWindow()->rootView()->addSubview(ball);
    // Five seconds after its creation but only three after its placement the ball must still be
    // out. The next step brings it to 4.1 seconds after placement.
    advance(3);
    EXPECT_EQ(ball->frame().origin.x, 0);
    advance(1.1);
    EXPECT_EQ(ball->frame().origin.x, -25);
}

TEST_F(SuspendBallTest, MenuOnTheRightHalfEndsTwentyPointsLeftOfTheBall) {
    auto ball = placedBall();
    drag(*ball, {W - 10, 300});
    ASSERT_TRUE(ball->tap());
    shim::View* menu = menuInWindow();
    ASSERT_NE(menu, nullptr);
    // The ball rests at x = 315, so the menu ends at 295; with three entries, 123 points wide, it
    // starts at 172.
    EXPECT_EQ(menu->frame().origin.x + menu->frame().size.width, ball->frame().origin.x - 20);
}

// `release` is the centre at which the finger lifts, `rest` the frame's origin after the snap, 30
// points less on each axis before any limit applies. `tucked` is the x after the rest period.
struct DragCase {
    const char* name;
    shim::Point release;
    shim::Point rest;
    double tucked;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class BallDrag : public SuspendBallTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(BallDrag, ReleaseSnapsToTheNearerSideAndTucksThere) {
    auto ball = placedBall();
    // The menu is opened first so that the drag has something to close.
    ASSERT_TRUE(ball->tap());
    ASSERT_NE(menuInWindow(), nullptr);
    drag(*ball, GetParam().release);
    // Every drag closes the menu.
    EXPECT_EQ(menuInWindow(), nullptr);
    EXPECT_EQ(ball->frame().origin.x, GetParam().rest.x);
    EXPECT_EQ(ball->frame().origin.y, GetParam().rest.y);
    advance(4.1);
    EXPECT_EQ(ball->frame().origin.x, GetParam().tucked);
    // Tucking moves the ball sideways only.
    EXPECT_EQ(ball->frame().origin.y, GetParam().rest.y);
}

// Vertically the ball is held between 64 and H - 60. Released at y = 50 its origin would be 20 and
// becomes 64; released at y = 657 it would be 627 and becomes 607. Between the limits it stays
// where it was dropped, 300 giving 270.
INSTANTIATE_TEST_SUITE_P(
    Release, BallDrag,
    ::testing::Values(DragCase{"NearTopLeft", {20, 50}, {0, 64}, -25},
                      DragCase{"NearBottomRight", {W - 10, H - 10}, {W - 60, H - 60}, W - 25},
                      DragCase{"LeftHalf", {100, 300}, {0, 270}, -25},
                      DragCase{"RightHalf", {300, 400}, {W - 60, 370}, W - 25},
                      // Exactly in the middle: no snap; the rest period still ends tucked right.
                      DragCase{"Middle", {W / 2, 300}, {W / 2 - 30, 270}, W - 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuspendBallTest, PortraitTurnMovesABallRestingRightToTheMiddleOfTheEdge) {
    auto ball = placedBall();
    drag(*ball, {W - 10, H - 10});
    // The notification carries no orientation, so the device status must be changed before it is
    // posted.
    shim::DeviceStatus::current().orientation = shim::DeviceStatus::Portrait;
    shim::NotificationCenter::defaultCenter().post({shim::kDeviceOrientationDidChangeNotification, nullptr, nullptr});
    EXPECT_EQ(ball->frame().origin.x, W - 50);
    // It is the ball's top edge that lands on the middle, at 333.5, not its centre; x is 325, ten
    // points further right than the resting place.
    EXPECT_EQ(ball->frame().origin.y, H / 2);
    // The turn restarts the rest period.
    advance(4.1);
    EXPECT_EQ(ball->frame().origin.x, W - 25);
}

TEST_F(SuspendBallTest, UpsideDownTurnLeavesTheBallWhereItIs) {
    auto ball = placedBall();
    drag(*ball, {W - 10, H - 10});
    shim::DeviceStatus::current().orientation = shim::DeviceStatus::PortraitUpsideDown;
    shim::NotificationCenter::defaultCenter().post({shim::kDeviceOrientationDidChangeNotification, nullptr, nullptr});
    // The start is the same as in the portrait turn, so only the orientation can explain that the
    // ball stays at (315, 607).
    EXPECT_EQ(ball->frame().origin.x, W - 60);
    EXPECT_EQ(ball->frame().origin.y, H - 60);
}

// `index` is the entry's position in the menu, and `page` the part of the address between root and
// query, question mark included. A case without a token expects the text "(null)" in the address.
struct EntryCase {
    const char* name;
    int index;
    std::optional<std::string> token;
    const char* page;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class BallEntry : public SuspendBallTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(BallEntry, TapOpensTheMakerPageWithTokenAndAppInfo) {
    // The forum entry needs both its root in the info file and the switch set to "1"; the other
    // entries ignore the root.
    writeInfo("<key>QVForumRoot</key><string>http://127.0.0.1:9/forum</string>\n");
    setDefault("bbsSwitch", "1");
    setDefault("QVGAMEappId", "g1");
    if (GetParam().token) {
        setDefault("token", *GetParam().token);
    }
    auto ballDelegate = std::make_shared<RecordingBallDelegate>();
    // This is the first creation since the reset, so the frame and the delegate given here are
    // taken.
    auto ball = SuspendBall::suspendBallWithFrame({{0, 150}, {60, 60}}, ballDelegate);
    ball->QVDelegate = delegate;
    shim::Window::keyWindow()->rootView()->addSubview(ball);
    ASSERT_TRUE(ball->tap());
    ASSERT_TRUE(menuInWindow()->subviews()[GetParam().index]->tap());
    EXPECT_EQ(ballDelegate->tags, std::vector<int>{60 + GetParam().index});
    QVGameSDKWebView* page = openedPage();
    ASSERT_NE(page, nullptr);
    std::string root = GetParam().index == 3 ? "http://127.0.0.1:9/forum" : maker->root();
    // The token goes into the address as it is: "tok 1" keeps its space. For the service entry the
    // query reads appType=ios&token=(null)&appInfo=g1_654_1.
    std::string query = "appType=ios&token=" + GetParam().token.value_or("(null)") + "&appInfo=g1_654_1";
    EXPECT_EQ(page->webView()->currentURL(), root + GetParam().page + query);
    EXPECT_EQ(page->delegate.lock(), delegate);
    EXPECT_EQ(page->frame().size.width, W);
    // The menu stays open behind the page.
    EXPECT_NE(menuInWindow(), nullptr);
    // The captured log is read after the capture has ended, and the token must not appear in it
    // although it is part of the loaded address.
    stopLogCapture();
    if (GetParam().token) {
        EXPECT_EQ(log().find(*GetParam().token), std::string::npos) << log();
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, BallEntry,
                         ::testing::Values(EntryCase{"UserCentre", 0, std::string("tok 1"), "/view/html/userCenter.html?"},
                                           EntryCase{"GiftCentre", 1, std::string("tok-2"), "/view/html/giftCenter.html?"},
                                           EntryCase{"Service", 2, std::nullopt, "/view/html/serviceCenter.html?"},
                                           EntryCase{"Forum", 3, std::string("tok-4"), "?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuspendBallTest, ForumEntryWithoutForumRootOpensNothing) {
    setDefault("bbsSwitch", "1");
    auto ball = placedBall();
    ASSERT_TRUE(ball->tap());
    // The fourth entry exists because the switch is on, and its tap is still taken; only the page
    // stays away.
    ASSERT_TRUE(menuInWindow()->subviews()[3]->tap());
    EXPECT_EQ(openedPage(), nullptr);
}

TEST_F(SuspendBallTest, LogoutFromAMenuPageTakesBallAndMenuOffTheScreen) {
    setDefault("token", "tok");
    setDefault("userId", "m-7");
    auto ball = placedBall();
    ball->QVDelegate = delegate;
    ASSERT_TRUE(ball->tap());
    ASSERT_TRUE(menuInWindow()->subviews()[0]->tap());
    QVGameSDKWebView* page = openedPage();
    ASSERT_NE(page, nullptr);
    // The navigation is refused because the address is a command for the SDK, which carries it out
    // instead of loading it.
    EXPECT_FALSE(page->webView()->navigate("qvsdk://cancellationLogin"));
    EXPECT_EQ(shim::Window::keyWindow()->findByIdentifier("SuspendBall"), nullptr);
    EXPECT_EQ(menuInWindow(), nullptr);
    EXPECT_EQ(openedPage(), nullptr);
    EXPECT_EQ(delegate->count("onLogoutLoginSuccess"), 1u);
    EXPECT_EQ(shim::UserDefaults::standard().objectForKey("userId"), nullptr);
    // The shared ball outlives its removal.
    EXPECT_EQ(SuspendBall::createBall(), ball);
}

} // namespace
