// The SDK's web page in the real web engine, headless: pages from the loopback maker server, the
// page's own scripts issuing the "qvsdk://" commands.

#include "QVGAMESDK/GameSdkTestSupport.h"

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"
#include "QVGAMESDK/Support/QVProgressIndicator.h"

#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebView.h"

#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using qv_test::GameSdkTest;
using qv_test::sdk;

// The engine's own X server gets its display now, before main, while no thread runs.
const bool privateDisplayChosen = shim::WebEngine::choosePrivateDisplay();

// The SDK adds a query when it opens this page, so addresses and recorded paths are compared by
// prefix.
constexpr const char* kActivityPage = "/view/activityPage/global.html";

// A page whose only content is `script`, as the maker server's reply.
std::string page(const std::string& path, const std::string& script) {
    // The script goes unescaped into a JSON string inside HTML, so it must hold no double quotes
    // or backslashes; the scripts below quote with single ones. The result is one member of the
    // server's JSON object, and the caller adds the outer braces.
    return "\"" + path + "\": [{\"raw\": \"<script>" + script + "</script>\", \"type\": \"text/html\"}]";
}

// A loopback port that takes connections and never answers: a request to it stays pending.
class SilentPort {
public:
    // Port 0 lets the system choose a free one, and getsockname reads the choice back. If a step
    // fails the port stays 0, which the tests check before use. Nobody calls accept: the kernel
    // completes connections into the backlog, so a client connects and then waits.
    SilentPort() {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = velamo_test::loopback_detail::loopbackAddress(0);
        socklen_t length = sizeof address;
        if (_fd >= 0 && bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(_fd, 16) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            _port = ntohs(address.sin_port);
        }
    }
    ~SilentPort() {
        if (_fd >= 0) {
            close(_fd);
        }
    }
    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

class WebPageOnEngine : public GameSdkTest {
protected:
    void SetUp() override {
        GameSdkTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no page is opened
        // without the private display.
        ASSERT_TRUE(privateDisplayChosen);
        shim::WebEngine::shared().enable(*loop, 0);
    }
    void TearDown() override {
        // The engine was enabled on this fixture's loop, so it is switched off before the base
        // fixture is torn down.
        shim::WebEngine::shared().disable();
        GameSdkTest::TearDown();
    }

    std::shared_ptr<QVGameSDKWebView> open(const std::string& pages) {
        // The replies must be in place before the SDK opens the page, since the load asks the
        // server for them.
        maker->script("{" + pages + "}");
        sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
        return sdk().qvGameSDKWebView();
    }

    // The User-Agent of each time the activity page was served, in order.
    std::vector<std::string> activityPageAgents() {
        std::vector<std::string> agents;
        auto requests = maker->requests();
        for (const auto& request : requests.GetArray()) {
            if (std::string(request["path"].GetString()).rfind(kActivityPage, 0) == 0) {
                // A request without the header still adds an empty entry, so the list's size
                // remains the number of times the page was served.
                agents.push_back(request["user_agent"].IsString() ? request["user_agent"].GetString() : "");
            }
        }
        return agents;
    }
};

TEST_F(WebPageOnEngine, PageScriptCommandReachesTheSdkAndLaterLoadsCarryTheSdkAgent) {
    auto view = open(page(kActivityPage, "location = 'qvsdk://openGamePayPage';"));
    ASSERT_TRUE(pumpWebUntil([&] { return delegate->count("openRechargePageSuccess") == 1; }));
    // The agent is set some time after the page has opened, so its arrival is waited for
    // separately from the command's.
    ASSERT_TRUE(pumpWebUntil([&] { return !view->webView()->customUserAgent().empty(); }));
    const std::string agent = view->webView()->customUserAgent();
    const std::string suffix = "\\quillaronUA TheNewWordForUserAgent";
    // A shorter agent would make the unsigned subtraction below wrap round, so the length is
    // checked first.
    ASSERT_GT(agent.size(), suffix.size());
    EXPECT_EQ(agent.substr(agent.size() - suffix.size()), suffix);
    // The same page is loaded again; its script runs once more, which explains the second count of
    // the command.
    view->webView()->loadRequest({maker->root() + kActivityPage, {}, 60});
    ASSERT_TRUE(pumpWebUntil([&] { return delegate->count("openRechargePageSuccess") == 2; }));
    std::vector<std::string> agents = activityPageAgents();
    ASSERT_EQ(agents.size(), 2u);
    // The engine sends no backslash in a header: the words arrive apart all the same.
    std::string sent = agent;
    // The suffix begins with the backslash, so this index is exactly its place; the expected
    // header has a space there.
    sent[agent.size() - suffix.size()] = ' ';
    EXPECT_EQ(agents[1], sent);
    EXPECT_FALSE(QVProgressIndicator::isShown());
}

TEST_F(WebPageOnEngine, PageFromOutsideTheRootsCannotCommandTheSdk) {
    // A second server on its own port lies outside the roots the SDK knows, although it speaks the
    // same protocol.
    sorvik_test::LoopbackServer foreign("qv_maker", qv_test::kSignKey);
    ASSERT_TRUE(foreign.running());
    const std::string command = "qvsdk://wxpaySuccess?o1?r?a?p?d?m";
    foreign.script("{" + page("/evil.html", "location = '" + command + "';") + "}");
    // The allowed activity page sends the browser on to the foreign page, whose own script then
    // issues the command.
    auto view = open(page(kActivityPage, "location = '" + foreign.root() + "/evil.html';"));
    auto web = view->webView();
    ASSERT_TRUE(pumpWebUntil([&] { return !web->cancelledNavigations().empty(); }));
    // The command is stopped as a navigation and also not carried out: the delegate hears nothing,
    // the foreign page stays committed and the view stays on the screen.
    EXPECT_EQ(web->cancelledNavigations(), std::vector<std::string>{command});
    EXPECT_EQ(web->committedURL(), foreign.root() + "/evil.html");
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_NE(view->superview(), nullptr);
}

TEST_F(WebPageOnEngine, PageThatCannotBeReachedIsLoggedAsAFailedLoad) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(velamo_test::freeLoopbackPort()) + "/gone.html";
    auto view = open(page(kActivityPage, "location = '" + closed + "';"));
    auto web = view->webView();
    // Two navigations are expected, the activity page and the closed address. Waiting for the
    // count as well as for the end of loading keeps the pause between the two from ending the
    // wait.
    ASSERT_TRUE(pumpWebUntil([&] { return web->navigations().size() == 2 && !web->isLoading(); }));
    EXPECT_EQ(web->navigations()[1], closed);
    stopLogCapture();
    EXPECT_NE(log().find("页面加载失败："), std::string::npos) << log();
    EXPECT_FALSE(QVProgressIndicator::isShown());
    // A load that fails before any content arrives does not replace the page shown before.
    EXPECT_EQ(view->webView()->committedURL().rfind(maker->root() + kActivityPage, 0), 0u);
}

TEST_F(WebPageOnEngine, LoadCancelledAfterThePageShowedReloadsIt) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    const std::string image = "http://127.0.0.1:" + std::to_string(silent.port()) + "/stalls.png";
    // Written out by hand because page() can only wrap a script, and this page needs an image
    // whose server never answers.
    auto view = open("\"" + std::string(kActivityPage) + "\": [{\"raw\": \"<img src='" + image + "'>\", \"type\": \"text/html\"}]");
    auto web = view->webView();
    // The address is committed once the page's own content arrives, without waiting for the image.
    ASSERT_TRUE(pumpWebUntil([&] { return !web->committedURL().empty(); }));
    // The page shows, its image never arrives: the indicator stays up.
    EXPECT_TRUE(QVProgressIndicator::isShown());
    web->stopLoading();
    // Stopping the load reports a cancellation, which the SDK answers by loading the page again;
    // the second serving proves it.
    ASSERT_TRUE(pumpWebUntil([&] { return activityPageAgents().size() == 2; }));
    stopLogCapture();
    EXPECT_NE(log().find("提交发生错误："), std::string::npos) << log();
}

TEST_F(WebPageOnEngine, PageThatNeverAnswersTimesOutAsAFailedLoad) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    // An empty script gives a page that finishes by itself, so there is a committed page to fall
    // back on.
    auto view = open(page(kActivityPage, ""));
    auto web = view->webView();
    ASSERT_TRUE(pumpWebUntil([&] { return !web->committedURL().empty() && !web->isLoading(); }));
    // The SDK asks for the platform's 60 s; a shorter one keeps the test quick.
    const std::string stalled = "http://127.0.0.1:" + std::to_string(silent.port()) + "/never.html";
    // The second time-out comes before the engine has started the load.
    for (const double timeout : {0.5, 0.001}) {
        // The count is taken before each load, so the wait cannot be satisfied by the navigation
        // before it.
        const size_t before = web->navigations().size();
        ASSERT_TRUE(web->loadRequest({stalled, {}, timeout}));
        ASSERT_TRUE(pumpWebUntil([&] { return web->navigations().size() == before + 1 && !web->isLoading(); }))
            << "time-out " << timeout;
    }
    stopLogCapture();
    const std::string timedOut = "页面加载失败：The request timed out.";
    const size_t first = log().find(timedOut);
    ASSERT_NE(first, std::string::npos) << log();
    // The search goes on just past the first match, so both time-outs must have left their own
    // line.
    EXPECT_NE(log().find(timedOut, first + 1), std::string::npos) << log();
    EXPECT_FALSE(QVProgressIndicator::isShown());
    EXPECT_EQ(web->committedURL().rfind(maker->root() + kActivityPage, 0), 0u) << "the page before stays shown";
}

// The two below drive the recording web view by hand: no engine needed.

TEST_F(GameSdkTest, TestPayWithoutAUserShowsTheNoticeAlert) {
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    auto view = sdk().qvGameSDKWebView();
    // Nobody has signed in, so the command must end in the alert instead of a payment; the button
    // then takes the alert away.
    view->webView()->navigate("qvsdk://iosToQvPay");
    ASSERT_NE(view->findByIdentifier("QVGameSDKWebView.alert"), nullptr);
    EXPECT_EQ(view->findByIdentifier("QVGameSDKWebView.alert.title")->text(), "通知");
    EXPECT_EQ(view->findByIdentifier("QVGameSDKWebView.alert.message")->text(), "请先登录成功再进行支付测试");
    shim::View* button = view->findByIdentifier("QVGameSDKWebView.alert.button");
    EXPECT_EQ(button->text(), "確定");
    ASSERT_TRUE(button->tap());
    EXPECT_EQ(view->findByIdentifier("QVGameSDKWebView.alert"), nullptr);
}

TEST_F(GameSdkTest, CancelledLoadsReloadAFewTimesThenStop) {
    sdk().openActPageWithController(nullptr, "e1", "t1", "1", delegate);
    auto web = sdk().qvGameSDKWebView()->webView();
    for (int i = 0; i < 6; ++i) {
        web->failLoading("cancelled", shim::WebViewError::kCancelled);
    }
    // Six cancellations give one opening load and three reloads, so the fourth to sixth no longer
    // reload.
    EXPECT_EQ(web->navigations().size(), 4u);
    // A load that finishes starts the count again.
    web->reload();
    web->finishLoading();
    web->reload();
    web->failLoading("cancelled", shim::WebViewError::kCancelled);
    // The two reloads by hand make six; the cancellation after the finished load is answered again
    // and makes seven.
    EXPECT_EQ(web->navigations().size(), 7u);
}

} // namespace
