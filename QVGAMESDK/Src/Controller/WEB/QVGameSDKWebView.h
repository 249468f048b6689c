#pragma once

#include "QVGAMESDK/Src/Controller/QVGameSDKDelegate.h"

#include "shim/uikit/View.h"
#include "shim/webkit/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One of the maker's pages, full screen, with the "qvsdk://" command bridge: a page the SDK
// loaded from one of its configured roots navigates to "qvsdk://<command>?<arg>?..." and the
// view acts. Command navigations are always cancelled; those from other origins do nothing.
class QVGameSDKWebView : public shim::View, public shim::WebViewNavigationDelegate {
public:
    static std::shared_ptr<QVGameSDKWebView> create();
    QVGameSDKWebView() : shim::View(Kind::Plain, {}) {}

    std::weak_ptr<QVGameSDKDelegate> delegate;
    std::optional<std::string> userId;

    // Configures the view and starts loading `url` (despite its name, not an initialiser).
    void initWithUrl(const std::string& url);
    void removeFromWebView() { removeFromSuperview(); }
    std::shared_ptr<shim::WebView> webView() const { return _webView; }
    const std::vector<std::string>& sepStrs() const { return _sepStrs; }
    // The signed test order of the last "iosToQvPay", for inspection.
    const shim::objc::Id& lastTestOrder() const { return _testOrder; }

    bool decidePolicyForNavigation(const std::string& url) override;
    void didStartProvisionalNavigation(const std::string& url) override;
    void didFinishNavigation(const std::string& url) override;
    void didFailNavigation(const std::string& url, const shim::WebViewError& error) override;
    void didFailProvisionalNavigation(const std::string& url, const shim::WebViewError& error) override;

    static std::string percentDecode(const std::string& text);

private:
    void runCommand(const std::vector<std::string>& parts);
    shim::objc::Id pageDictionary(const std::vector<std::string>& parts) const;
    void testPay();
    void showTestPayAlert();
    void setUserAgent();

    std::shared_ptr<shim::WebView> _webView;
    std::vector<std::string> _sepStrs;
    shim::objc::Id _testOrder;
    // Reloads after cancelled loads since the last finished one; bounded so a page that keeps
    // cancelling itself cannot reload forever.
    int _cancelReloads = 0;
};
