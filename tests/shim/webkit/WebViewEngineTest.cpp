// The web view on the real engine, headless: pages from nginx on loopback, the run loop on the
// real clock pumping the engine as the program does.

#include "shim/foundation/Bundle.h"
#include "shim/foundation/MainQueue.h"
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/SteadyClock.h"
#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebView.h"

#include "support/Loopback.h"
#include "support/LoopbackNginx.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velamo_test::loopbackUrl;

// The engine's own X server gets its display now, before main, while no thread runs.
const bool privateDisplayChosen = shim::WebEngine::choosePrivateDisplay();

// Keeps what the view reported, in order, for the tests to compare. A URL is noted before `allow`
// decides, so refused navigations are in `asked` too. Both kinds of failure go into one list,
// since the tests ask only whether a load failed.
class RecordingDelegate : public shim::WebViewNavigationDelegate {
public:
    std::vector<std::string> asked;
    std::vector<std::string> finished;
    std::vector<std::string> failed;
    std::function<bool(const std::string&)> allow = [](const std::string&) { return true; };

    bool decidePolicyForNavigation(const std::string& url) override {
        asked.push_back(url);
        return allow(url);
    }
    void didFinishNavigation(const std::string& url) override { finished.push_back(url); }
    void didFailNavigation(const std::string& url, const shim::WebViewError&) override { failed.push_back(url); }
    void didFailProvisionalNavigation(const std::string& url, const shim::WebViewError&) override {
        failed.push_back(url);
    }
};

// VELAMO_FIXTURES has to be set: a std::string can't be made from the null that getenv returns
// otherwise.
std::string fixture(const std::string& name) {
    return std::string(std::getenv("VELAMO_FIXTURES")) + "/network/tls/" + name;
}

class WebViewEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop comes first, because both the main queue and the engine are given it.
        loop = std::make_unique<shim::RunLoop>(std::make_shared<shim::SteadyClock>());
        shim::MainQueue::setRunLoop(loop.get());
        // The choice was made before main, where no test could report it, so its result is checked
        // here.
        ASSERT_TRUE(privateDisplayChosen);
        // No host window: the pages are not shown in a window of the program.
        shim::WebEngine::shared().enable(*loop, 0);
        bundle.write("Info.plist", "");
        shim::Bundle::setMainBundlePath(bundle.path() + "/");
        www.write("page.html", "<p>page</p>");
        const std::string& d = www.path();
        std::ostringstream http;
        // The last field logs a request header named Injected, which nginx writes as "-" when
        // there is none. A header smuggled in through a line break would show up there.
        http << "log_format probe '$request_uri|$http_user_agent|$http_referer|$http_injected';\n"
             << "access_log " << d << "/access.log probe;\n"
             << "server { listen 127.0.0.1:" << httpPort << "; root " << d << "; }\n";
        // Both servers give the same files on the same address and differ in port and certificate,
        // so a different result between them comes from the certificate.
        for (auto [port, cert] : {std::pair<int, const char*>{tlsPort, "server"}, {otherHostPort, "other-host"}}) {
            http << "server { listen 127.0.0.1:" << port << " ssl; root " << d << ";\n"
                 << "  ssl_certificate " << fixture(std::string(cert) + ".pem") << ";\n"
                 << "  ssl_certificate_key " << fixture(std::string(cert) + "-key.pem") << "; }\n";
        }
        ASSERT_TRUE(nginx.start(http.str(), {httpPort, tlsPort, otherHostPort}));
        delegate = std::make_shared<RecordingDelegate>();
        web = std::make_shared<shim::WebView>(shim::Rect{{0, 0}, {320, 480}});
        web->setNavigationDelegate(delegate);
    }

    void TearDown() override {
        // The view goes first, then the engine. The main queue holds a plain pointer to the loop,
        // so it is cleared before the fixture destroys the loop.
        web.reset();
        shim::WebEngine::shared().disable();
        shim::MainQueue::setRunLoop(nullptr);
    }

    // Runs the loop on the real clock (the engine pumped by its own timer) until `done` holds;
    // false after 30 seconds.
    bool runUntil(const std::function<bool()>& done) {
        bool met = false;
        // The condition is checked from a timer of the same loop that pumps the engine, so it runs
        // between the delegate's calls and needs no lock.
        auto check = loop->addRepeatingTimer(std::chrono::milliseconds(5), [&] {
            if (done()) {
                met = true;
                loop->quit();
            }
        });
        auto limit = loop->addTimer(std::chrono::seconds(30), [&] { loop->quit(); });
        loop->run();
        // Both timers refer to this call's locals, and a time limit left behind would also quit a
        // later run, so neither may outlive the call.
        loop->cancelTimer(check);
        loop->cancelTimer(limit);
        return met;
    }

    // One line per request: "uri|user agent|referer|injected".
    std::vector<std::string> accessLog() {
        // Read afresh on each call, as nginx adds to it; a log that can't be opened gives no
        // lines.
        std::ifstream file(www.path() + "/access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    bool requested(const std::string& uri) {
        auto lines = accessLog();
        // Matches from the start of the line up to the separator, so "/page.html" does not match a
        // longer URI that begins the same way.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(uri + "|", 0) == 0; });
    }

    velamo_test::TempDir bundle{"velamo-web-bundle"};
    velamo_test::TempDir www{"velamo-web-www"};
    int httpPort = velamo_test::freeLoopbackPort();
    int tlsPort = velamo_test::freeLoopbackPort();
    int otherHostPort = velamo_test::freeLoopbackPort();
    // Declared after the folders, so it is destroyed before the one it serves from and logs to.
    velamo_test::LoopbackNginx nginx;
    std::unique_ptr<shim::RunLoop> loop;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<shim::WebView> web;
};

TEST_F(WebViewEngine, PageScriptNavigationsAskTheDelegateAndARefusedOneNeverLoads) {
    // The refused move to /blocked.html must leave the page alive, or its timer would not fire 50
    // ms later. The link that follows ends in 2, the sum worked out by the script.
    www.write("script.html", "<script>location = '/blocked.html';"
                             "setTimeout(function () { location = 'qvsdk://done?' + (1 + 1); }, 50);</script>");
    www.write("blocked.html", "<p>blocked</p>");
    // Refuses both navigations the script makes; the page's own load passes.
    delegate->allow = [](const std::string& url) { return url.find("blocked") == std::string::npos && url.rfind("qvsdk:", 0) != 0; };
    const std::string page = loopbackUrl(httpPort, "/script.html");
    ASSERT_TRUE(web->loadRequest({page, {}, 60}));
    ASSERT_TRUE(runUntil([&] { return !delegate->asked.empty() && delegate->asked.back() == "qvsdk://done?2"; }))
        << testing::PrintToString(delegate->asked);
    EXPECT_EQ(delegate->asked,
              (std::vector<std::string>{page, loopbackUrl(httpPort, "/blocked.html"), "qvsdk://done?2"}));
    EXPECT_EQ(web->cancelledNavigations(),
              (std::vector<std::string>{loopbackUrl(httpPort, "/blocked.html"), "qvsdk://done?2"}));
    EXPECT_EQ(web->committedURL(), page);
    EXPECT_EQ(delegate->finished, std::vector<std::string>{page});
    EXPECT_TRUE(requested("/script.html"));
    // The server's log shows that the refused page was not even fetched, which the delegate's
    // lists alone could not tell.
    EXPECT_FALSE(requested("/blocked.html"));
}

TEST_F(WebViewEngine, RequestHeadersGoOutCheckedAndTheCustomUserAgentReplacesTheEnginesOwn) {
    const std::string page = loopbackUrl(httpPort, "/page.html");
    // The second header's value holds a line break. The "-" expected at the end of the first log
    // line shows that no Injected header came out of it.
    web->loadRequest({page, {{"Referer", "http://ref.invalid/"}, {"X-Split", "a\r\nInjected: 1"}}, 60});
    std::optional<std::string> agent, sum;
    // The answers come later, while the loop runs, so the wait below covers both scripts as well
    // as the page.
    web->evaluateJavaScript("navigator.userAgent", [&](std::optional<std::string> value) { agent = value; });
    web->evaluateJavaScript("({a: 1 + 1})", [&](std::optional<std::string> value) { sum = value; });
    ASSERT_TRUE(runUntil([&] { return delegate->finished.size() == 1 && agent && sum; }));
    EXPECT_NE(agent->find("AppleWebKit"), std::string::npos) << *agent;
    // An object comes back as its JSON text.
    EXPECT_EQ(*sum, "{\"a\":2}");
    web->setCustomUserAgent(*agent + " velamo-test");
    web->reload();
    ASSERT_TRUE(runUntil([&] { return delegate->finished.size() == 2; }));
    std::vector<std::string> lines = accessLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "/page.html|" + *agent + "|http://ref.invalid/|-");
    // "/page.html|" takes up indexes 0 to 10, so a search from 12 skips that bar and finds the one
    // after the user agent. The cut leaves the reload's referer out of the comparison.
    EXPECT_EQ(lines[1].substr(0, lines[1].find('|', 12)), "/page.html|" + *agent + " velamo-test");
}

// Whether the bundle holds the CA, which of the two TLS servers is asked, and whether the page
// must load.
struct TrustCase {
    const char* name;
    bool bundleHasCa;
    bool otherHost;
    bool loads;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class WebViewTrust : public WebViewEngine, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(WebViewTrust, BundledCaIsTrustedForTheHostItsCertificateNames) {
    if (GetParam().bundleHasCa) {
        std::ifstream der(fixture("ca.der"), std::ios::binary);
        bundle.write("ca.der", std::string(std::istreambuf_iterator<char>(der), {}));
    }
    // The bundle holds ca.der but the view is given "ca.pem", so the case that loads also shows
    // that the DER file is found under that name. Without the file the setting names a CA that
    // isn't there, and the load must fail.
    web->setBundledCertificate("ca.pem");
    const std::string page = "https://127.0.0.1:" + std::to_string(GetParam().otherHost ? otherHostPort : tlsPort) + "/page.html";
    web->loadRequest({page, {}, 60});
    // Waits for either result, so a refused certificate ends the wait at once instead of after 30
    // seconds.
    ASSERT_TRUE(runUntil([&] { return !delegate->finished.empty() || !delegate->failed.empty(); }));
    EXPECT_EQ(delegate->finished.size(), GetParam().loads ? 1u : 0u);
    // A load that failed commits nothing, so the URL stays empty.
    EXPECT_EQ(web->committedURL(), GetParam().loads ? page : "");
}

TEST_F(WebViewEngine, TrustFromTheBundledCaStaysWithTheViewsThatHaveIt) {
    std::ifstream der(fixture("ca.der"), std::ios::binary);
    bundle.write("ca.der", std::string(std::istreambuf_iterator<char>(der), {}));
    const std::string page = "https://127.0.0.1:" + std::to_string(tlsPort) + "/page.html";
    // In turn: a view with the CA, one without it on the same host, then one with it again.
    for (bool withCa : {true, false, true}) {
        auto view = std::make_shared<shim::WebView>(shim::Rect{{0, 0}, {320, 480}});
        // A delegate of its own for each view, so one view's result can't be taken for another's.
        auto heard = std::make_shared<RecordingDelegate>();
        view->setNavigationDelegate(heard);
        if (withCa) {
            view->setBundledCertificate("ca.pem");
        }
        view->loadRequest({page, {}, 60});
        ASSERT_TRUE(runUntil([&] { return !heard->finished.empty() || !heard->failed.empty(); }));
        EXPECT_EQ(heard->finished.size(), withCa ? 1u : 0u) << (withCa ? "with" : "without") << " the CA";
    }
}

// The last case has the right CA and still fails, because the certificate names another host.
INSTANTIATE_TEST_SUITE_P(Cases, WebViewTrust,
                         ::testing::Values(TrustCase{"ServerOfTheBundledCa", true, false, true},
                                           TrustCase{"NoBundledCa", false, false, false},
                                           TrustCase{"CertificateForAnotherHost", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
