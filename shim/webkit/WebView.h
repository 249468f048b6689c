#pragma once

#include "shim/uikit/View.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shim {

// What a web view's owner hears: it decides every navigation before it starts, and learns how
// the page load ended.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    // False cancels the navigation.
    virtual bool decidePolicyForNavigation(const std::string& url) = 0;
    virtual void didFinishNavigation(const std::string& url) { (void)url; }
    virtual void didFailNavigation(const std::string& url, const std::string& error) {
        (void)url;
        (void)error;
    }
};

// A headless web view: it fetches nothing. Loads are recorded; every navigation (a load, or a
// page-initiated one a test drives: a link, a redirect, a script) is first put to the delegate.
// Tests end a load with finishLoading or failLoading. Main thread only.
class WebView : public View {
public:
    struct Request {
        std::string url;
        std::map<std::string, std::string> headers;
        double timeoutSeconds = 60;
    };

    explicit WebView(const Rect& frame) : View(Kind::WebView, frame) {}

    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) { _delegate = std::move(delegate); }

    // A load from the owner; true when the delegate let it start.
    bool loadRequest(const Request& request);
    void stopLoading() { _loading = false; }

    // Test drivers. navigate(): the page moves to `url` (true when allowed) and the new page is
    // shown at once. beginProvisionalNavigation(): the same, but the old page stays shown (and
    // its scripts may still run) until finishLoading. The two others end the current load; they
    // do nothing while no load is running.
    bool navigate(const std::string& url);
    bool beginProvisionalNavigation(const std::string& url);
    void finishLoading();
    void failLoading(const std::string& error);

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

    std::weak_ptr<WebViewNavigationDelegate> _delegate;
    std::vector<Request> _loads;
    std::vector<std::string> _navigations;
    std::vector<std::string> _cancelled;
    std::string _currentURL;
    std::string _committedURL;
    bool _loading = false;
};

} // namespace shim
