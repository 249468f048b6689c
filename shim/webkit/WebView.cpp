#include "shim/webkit/WebView.h"

namespace shim {

bool WebView::loadRequest(const Request& request) {
    _loads.push_back(request);
    return startNavigation(request.url, true);
}

bool WebView::navigate(const std::string& url) { return startNavigation(url, true); }

bool WebView::beginProvisionalNavigation(const std::string& url) { return startNavigation(url, false); }

bool WebView::startNavigation(const std::string& url, bool commit) {
    _navigations.push_back(url);
    // The delegate may drop the last reference to this view while it decides.
    std::shared_ptr<View> self = shared_from_this();
    std::shared_ptr<WebViewNavigationDelegate> delegate = _delegate.lock();
    if (delegate != nullptr && !delegate->decidePolicyForNavigation(url)) {
        _cancelled.push_back(url);
        return false;
    }
    _currentURL = url;
    if (commit) {
        _committedURL = url;
    }
    _loading = true;
    return true;
}

void WebView::finishLoading() {
    if (!_loading) {
        return;
    }
    _loading = false;
    _committedURL = _currentURL;
    std::shared_ptr<View> self = shared_from_this();
    if (auto delegate = _delegate.lock()) {
        delegate->didFinishNavigation(_currentURL);
    }
}

void WebView::failLoading(const std::string& error) {
    if (!_loading) {
        return;
    }
    _loading = false;
    std::shared_ptr<View> self = shared_from_this();
    if (auto delegate = _delegate.lock()) {
        delegate->didFailNavigation(_currentURL, error);
    }
}

} // namespace shim
