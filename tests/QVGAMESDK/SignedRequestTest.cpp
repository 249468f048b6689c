// The signed requests' transport as the player sees it: the progress indicator, the notices for
// no network and for a time-out, and the H5 address built without a request; and the real-name
// form's layout on small screens and after editing in landscape.

#include "QVGAMESDK/GameSdkTestSupport.h"

#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKRealNameView.h"
#include "QVGAMESDK/Src/HTTP/HTTPTools.h"
#include "QVGAMESDK/Support/QVProgressIndicator.h"
#include "velamo/network/http/StallingServer.h"

#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <gtest/gtest.h>

namespace {

using qv_test::GameSdkTest;

// Each test starts with the network reachable, so the no-network notice can only come from a test
// that clears the flags itself.
class SignedRequest : public GameSdkTest {
protected:
    void SetUp() override {
        GameSdkTest::SetUp();
        shim::NetworkReachability::setCurrentFlags(shim::NetworkReachability::Reachable);
    }
    void TearDown() override {
        // The indicator is static state shared by the whole process; a test that stopped half way
        // would otherwise leave it up for the next one.
        QVProgressIndicator::dismiss();
        GameSdkTest::TearDown();
    }

    // Posts a signed form to `url`; `done` turns true when either block ran, `failedWithNothing`
    // when the failure block got no reply.
    void post(const std::string& url) {
        // Both blocks capture the fixture and run while the loop is pumped, so a test waits for
        // `done` before it ends. Neither flag is cleared here: a test that posts twice clears
        // `done` itself.
        HTTPTools::getdata(
            url, {{"token", "mtok"}}, [this](const shim::objc::Id&) { done = true; },
            [this](const shim::objc::Id& reply) {
                done = true;
                failedWithNothing = reply == nullptr;
            });
    }

    bool done = false;
    bool failedWithNothing = false;
};

TEST_F(SignedRequest, TheIndicatorShowsUntilTheReplyExceptForTheGameTimeReport) {
    for (const char* path : {"/api/member/realName", "/api/member/gameDate"}) {
        SCOPED_TRACE(path);
        // The game-time report is the one path here that must run without the indicator; the same
        // flag drives both checks after the post.
        const bool indicated = std::string(path) != "/api/member/gameDate";
        maker->script(std::string(R"({")") + path + R"(": [{"json": {"code": "1"}}]})");
        // The flag still holds true from the path before, and pumpUntil would return at once
        // without waiting for this reply.
        done = false;
        post(maker->root() + path);
        // These checks stand before the pumping, so they see the screen between sending and reply.
        EXPECT_EQ(QVProgressIndicator::isShown(), indicated);
        EXPECT_EQ(window().findByIdentifier(QVProgressIndicator::kIdentifier) != nullptr, indicated);
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_FALSE(QVProgressIndicator::isShown());
        EXPECT_EQ(window().findByText("无网络连接"), nullptr);
    }
}

TEST_F(SignedRequest, AnUnreachableNetworkShowsItsNoticeAndTheRequestGoesAllTheSame) {
    // Zero lacks the Reachable bit, so the transport takes the network for gone, while the
    // loopback server still answers.
    shim::NetworkReachability::setCurrentFlags(0);
    maker->script(R"({"/api/member/realName": [{"json": {"code": "1"}}]})");
    post(maker->root() + "/api/member/realName");
    EXPECT_NE(window().findByText("无网络连接"), nullptr);
    EXPECT_FALSE(QVProgressIndicator::isShown());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(failedWithNothing);
    // The path in the server's own record proves that the notice did not stop the request.
    EXPECT_EQ(maker->paths(), std::vector<std::string>{"/api/member/realName"});
}

// Only a time-out names the network in its notice; any failure takes the indicator away.
TEST_F(SignedRequest, ATimeOutShowsItsNoticeAndARefusedConnectionDoesNot) {
    auto stalling = velamo_test::StallingServer::start();
    ASSERT_NE(stalling, nullptr);
    // Nothing listens on the free port, so the first connection is refused. The second address
    // reaches the stalling server and ends only when the transport's own time-out runs out, which
    // pumpUntil has to outlast.
    const struct {
        std::string url;
        bool timeOutNotice;
    } cases[] = {{velamo_test::loopbackUrl(velamo_test::freeLoopbackPort(), "/"), false}, {stalling->url("/silent"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        done = false;
        post(c.url);
        EXPECT_TRUE(QVProgressIndicator::isShown());
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_TRUE(failedWithNothing);
        EXPECT_FALSE(QVProgressIndicator::isShown());
        EXPECT_EQ(window().findByText("请求超时，请检查网络") != nullptr, c.timeOutNotice);
    }
}

TEST_F(SignedRequest, H5DataIsTheSignedAddressAtOnceWithoutARequest) {
    std::string address;
    HTTPTools::getH5data(
        "http://pay.test/h5", {{"uid", "u1"}, {"appType", "2"}}, [&](const std::string& a) { address = a; },
        [](const shim::objc::Id&) { ADD_FAILURE() << "no failure expected"; });
    // No pumping comes before this check, so the block must have run inside getH5data.
    EXPECT_EQ(address, "http://pay.test/h5?" + *HTTPTools::buildPostParams({{"uid", "u1"}, {"appType", "2"}},
                                                                        qv_test::kSignKey));
    // The parameters are sorted by key, so appType comes before uid although uid was given first.
    // The uid travels in Base64, "u1" becoming "dTE=", while appType stays plain. The prefix stops
    // before the signature, which the line above compares in full.
    EXPECT_EQ(address.rfind("http://pay.test/h5?appType=2&uid=dTE=&sign=", 0), 0u) << address;
    EXPECT_FALSE(QVProgressIndicator::isShown());

    // The info file is written again without the signing key, so no address can be signed and the
    // failure block must run at once with a null reply.
    writeInfo("", false);
    bool failed = false;
    HTTPTools::getH5data(
        "http://pay.test/h5", {{"uid", "u1"}}, [](const std::string&) { ADD_FAILURE() << "signed without a key"; },
        [&](const shim::objc::Id& reply) { failed = reply == nullptr; });
    EXPECT_TRUE(failed);
    // Draining the loop gives a request queued by either call its chance to reach the server
    // before the list is checked.
    pump();
    EXPECT_TRUE(maker->paths().empty());
}

// `row` is the height of the close button and of the input fields, `card` that of the whole form.
// The compact pair 35 and 290 needs a small screen at scale 2 that answers for its scale; the same
// 320 by 568 points at scale 3, or without an answer, get 50 and 340.
struct ScreenCase {
    const char* name;
    shim::Size points;
    float scale;
    bool answersScale;
    double row;
    double card;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class RealNameLayout : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        shim::Screen::setMainSize(GetParam().points);
        shim::DeviceStatus::current().screenScale = GetParam().scale;
        shim::DeviceStatus::current().screenAnswersScale = GetParam().answersScale;
    }
    void TearDown() override {
        shim::Window::resetKeyWindow();
        shim::DeviceStatus::reset();
        // The screen size is process-wide, so it goes back to the usual size for the tests that
        // follow.
        shim::Screen::setMainSize({375, 667});
    }
    static const shim::Rect& frameOf(shim::View& view, const std::string& name) {
        return view.findByIdentifier("QVGameSDKRealNameView." + name)->frame();
    }
};

TEST_P(RealNameLayout, RowsAndCardFollowTheScreenModeAndLandscapeEditingRestoresTheFullCard) {
    const ScreenCase& c = GetParam();
    // SetUp has already set the screen size, so the window made after this reset does not come
    // from a test with another size.
    shim::Window::resetKeyWindow();
    auto view = QVGameSDKRealNameView::create();
    view->initWithView(shim::Window::keyWindow());
    // A copy, because the frame before editing is compared again after the live view has changed.
    const shim::Rect card = frameOf(*view, "card");
    EXPECT_EQ(card.size.height, c.card);
    EXPECT_EQ(frameOf(*view, "close").size.height, c.row);
    EXPECT_EQ(frameOf(*view, "NameField").origin.y, 150);
    EXPECT_EQ(frameOf(*view, "NameField").size.height, c.row);
    // The second field starts 10 points below the first: 150 + 35 + 10 = 195 on compact screens,
    // 150 + 50 + 10 = 210 on the others.
    EXPECT_EQ(frameOf(*view, "payPwdField").origin.y, 160 + c.row);
    // The button ends 275 down a card of 290, 320 down one of 340.
    const shim::Rect confirm = frameOf(*view, "confirm");
    EXPECT_EQ(confirm.origin.y + confirm.size.height, c.row == 35 ? 275 : 320);

    view->findByIdentifier("QVGameSDKRealNameView.NameField")->type("张三");
    view->resignResponder();
    const shim::Rect after = frameOf(*view, "card");
    // In landscape the end of editing sets a frame worked out from the screen, with the full
    // height of 340 even where the card opened at 290. At 568 by 320 that is x 113.6 and y (320 -
    // 340) / 2 - 20 = -30, so the card reaches above the screen's top.
    if (c.points.width > c.points.height) {
        const double w = c.points.width;
        const double h = c.points.height;
        EXPECT_EQ(after.origin.x, w / 5);
        EXPECT_EQ(after.origin.y, (h - 340) / 2 - 20);
        EXPECT_EQ(after.size.width, w / 5 * 3);
        EXPECT_EQ(after.size.height, 340);
    } else {
        // In portrait the card returns to the place and height it opened with.
        EXPECT_EQ(after.origin.y, card.origin.y);
        EXPECT_EQ(after.size.height, card.size.height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RealNameLayout,
    ::testing::Values(ScreenCase{"Phone4InchPortrait", {320, 568}, 2, true, 35, 290},
                      ScreenCase{"Phone35InchPortrait", {320, 480}, 2, true, 35, 290},
                      ScreenCase{"Phone4InchLandscape", {568, 320}, 2, true, 35, 290},
                      ScreenCase{"Phone47InchLandscape", {667, 375}, 2, true, 50, 340},
                      ScreenCase{"SameSizeAtScale3", {320, 568}, 3, true, 50, 340},
                      ScreenCase{"NoScreenMode", {320, 568}, 2, false, 50, 340}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
