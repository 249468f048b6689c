#pragma once

#include "shim/uikit/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shim {

class WebEnginePage;

// Why a load ended early. `code` is the platform's: kCancelled for a load that was stopped.
struct WebViewError {
    static constexpr long kCancelled = -999;
    static constexpr long kTimedOut = -1001;
    long code = 0;
    std::string description;
};

// What a web view's owner hears: it decides every navigation before it starts, and learns how
// the page load ended.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    // False cancels the navigation.
    virtual bool decidePolicyForNavigation(const std::string& url) = 0;
    virtual void didStartProvisionalNavigation(const std::string& url) { (void)url; }
    virtual void didFinishNavigation(const std::string& url) { (void)url; }
    // A load that failed after the new page was shown.
    virtual void didFailNavigation(const std::string& url, const WebViewError& error) {
        (void)url;
        (void)error;
    }
    // A load that failed before the new page was shown (the server could not be reached, ...).
    virtual void didFailProvisionalNavigation(const std::string& url, const WebViewError& error) {
        (void)url;
        (void)error;
    }
};

// A web view. Once the web engine is enabled (WebEngine), loads go to a real page: it fetches over
// HTTP(S), runs the page's scripts, and puts every navigation (a load, a link, a redirect, a
// script's own) to the delegate first. Before that it fetches nothing and only records, and tests
// drive navigations by hand (navigate, finishLoading, ...). Loads are recorded either way. Main
// thread only.
class WebView : public View {
public:
    struct Request {
        std::string url;
        std::map<std::string, std::string> headers;
        // A page that has not answered by then fails provisionally with kTimedOut (0: never).
        double timeoutSeconds = 60;
    };

    explicit WebView(const Rect& frame);
    ~WebView() override;

    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) { _delegate = std::move(delegate); }

    // A load from the owner; true when the delegate let it start.
    bool loadRequest(const Request& request);
    void stopLoading();
    // Loads the current page again (through the delegate, as any navigation).
    void reload();
    // Runs `script` in the page; `done` gets its value as text, or nothing (no page, an error).
    // Always answers later, never inside this call.
    void evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> done);
    // The user agent of every later request of this view; empty restores the engine's own. A
    // backslash, which the engine does not send, goes out as a space.
    void setCustomUserAgent(const std::string& userAgent);
    const std::string& customUserAgent() const { return _customUserAgent; }
    // The bundle's CA (named as "ca.pem" is: the DER resource "ca.der") trusted besides the system's.
    void setBundledCertificate(const std::string& caName) { _caName = caName; }
    // With a window: puts the page where this view is on screen (its frame through its
    // superviews, times `scale` pixels per point, edges on the nearest pixel lines) and cut to
    // the rounded rectangles of the superviews that clip, or hides it when the view is not shown.
    void placeOnScreen(double scale);

    // Test drivers. navigate(): the page moves to `url` (true when allowed) and the new page is
    // shown at once. beginProvisionalNavigation(): the same, but the old page stays shown (and
    // its scripts may still run) until finishLoading. The two others end the current load; they
    // do nothing while no load is running.
    bool navigate(const std::string& url);
    bool beginProvisionalNavigation(const std::string& url);
    void finishLoading();
    void failLoading(const std::string& error, long code = 0);

    bool isLoading() const { return _loading; }
    // The address of the last navigation allowed, shown or not yet.
    const std::string& currentURL() const { return _currentURL; }
    // The address of the page shown: the one whose scripts run.
    const std::string& committedURL() const { return _committedURL; }
    const std::vector<Request>& loads() const { return _loads; }
    // Every navigation put to the delegate, and those it cancelled.
    const std::vector<std::string>& navigations() const { return _navigations; }
    const std::vector<std::string>& cancelledNavigations() const { return _cancelled; }

private:
    bool startNavigation(const std::string& url, bool commit);
    // The engine's page, made on the first load once the engine is enabled; null before.
    WebEnginePage* enginePage();
    void pageStarted(const std::string& url);
    // Only the engine's commit moves committedURL: a frame inside the page never does.
    void pageCommitted(const std::string& url);
    void pageFinished(const std::string& url);
    void pageFailed(const std::string& url, const WebViewError& error, bool provisional);

    std::weak_ptr<WebViewNavigationDelegate> _delegate;
    std::vector<Request> _loads;
    std::vector<std::string> _navigations;
    std::vector<std::string> _cancelled;
    std::string _currentURL;
    std::string _committedURL;
    bool _loading = false;
    std::string _customUserAgent;
    std::string _caName;
    std::unique_ptr<WebEnginePage> _page;
};

} // namespace shim
