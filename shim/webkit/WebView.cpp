#include "shim/webkit/WebView.h"

#include "shim/foundation/MainQueue.h"
#include "shim/transfer/BundledCertificate.h"
#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebEnginePage.h"

namespace shim {

WebView::WebView(const Rect& frame) : View(Kind::WebView, frame) {}

WebView::~WebView() = default;

WebEnginePage* WebView::enginePage() {
    if (_page != nullptr || !WebEngine::shared().enabled()) {
        return _page.get();
    }
    // The page calls back into this view; each callback holds the view while the delegate runs,
    // since the delegate may drop the last other reference to it.
    std::weak_ptr<View> weak = weak_from_this();
    auto with = [weak](auto action) {
        return [weak, action](auto&&... arguments) {
            std::shared_ptr<View> self = weak.lock();
            return action(static_cast<WebView*>(self.get()), arguments...);
        };
    };
    WebEnginePage::Callbacks callbacks;
    callbacks.decide = with([](WebView* view, const std::string& url) {
        return view != nullptr && view->startNavigation(url, false);
    });
    callbacks.started = with([](WebView* view, const std::string& url) {
        if (view != nullptr) {
            view->pageStarted(url);
        }
    });
    callbacks.committed = with([](WebView* view, const std::string& url) {
        if (view != nullptr) {
            view->pageCommitted(url);
        }
    });
    callbacks.finished = with([](WebView* view, const std::string& url) {
        if (view != nullptr) {
            view->pageFinished(url);
        }
    });
    callbacks.failed = with([](WebView* view, const std::string& url, const WebEnginePage::Error& error, bool provisional) {
        if (view != nullptr) {
            view->pageFailed(url, WebViewError{error.code, error.description}, provisional);
        }
    });
    _page = WebEngine::shared().createPage(frame(), std::move(callbacks),
                                           _caName.empty() ? "" : bundledCertificate(_caName));
    if (_page == nullptr) {
        return nullptr;
    }
    if (!_customUserAgent.empty()) {
        _page->setCustomUserAgent(_customUserAgent);
    }
    WebEngine::shared().track(std::static_pointer_cast<WebView>(shared_from_this()));
    return _page.get();
}

bool WebView::loadRequest(const Request& request) {
    _loads.push_back(request);
    if (WebEnginePage* page = enginePage()) {
        // The engine puts the load to the delegate like any other navigation.
        page->load(request.url, request.headers, request.timeoutSeconds);
        return true;
    }
    return startNavigation(request.url, true);
}

void WebView::stopLoading() {
    _loading = false;
    if (_page != nullptr) {
        _page->stop();
    }
}

void WebView::reload() {
    if (_page != nullptr) {
        _page->reload();
    } else if (!_currentURL.empty()) {
        startNavigation(_currentURL, true);
    }
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    if (WebEnginePage* page = enginePage()) {
        page->evaluateJavaScript(script, std::move(done));
        return;
    }
    MainQueue::post([done = std::move(done)] { done(std::nullopt); });
}

void WebView::setCustomUserAgent(const std::string& userAgent) {
    _customUserAgent = userAgent;
    if (_page != nullptr) {
        _page->setCustomUserAgent(userAgent);
    }
}

void WebView::placeOnScreen(double scale) {
    if (_page == nullptr) {
        return;
    }
    Rect frame = this->frame();
    bool shown = isInWindow();
    for (const View* view = this; view != nullptr && shown; view = view->superview()) {
        shown = !view->isHidden() && view->alpha() > 0;
        if (view != this) {
            frame.origin.x += view->frame().origin.x;
            frame.origin.y += view->frame().origin.y;
        }
    }
    _page->place(shown ? Rect{{frame.origin.x * scale, frame.origin.y * scale},
                              {frame.size.width * scale, frame.size.height * scale}}
                       : Rect{});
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

void WebView::pageStarted(const std::string& url) {
    _loading = true;
    if (auto delegate = _delegate.lock()) {
        delegate->didStartProvisionalNavigation(url);
    }
}

void WebView::pageCommitted(const std::string& url) {
    _currentURL = url;
    _committedURL = url;
}

void WebView::pageFinished(const std::string& url) {
    _loading = false;
    if (auto delegate = _delegate.lock()) {
        delegate->didFinishNavigation(url);
    }
}

void WebView::pageFailed(const std::string& url, const WebViewError& error, bool provisional) {
    _loading = false;
    auto delegate = _delegate.lock();
    if (delegate == nullptr) {
        return;
    }
    if (provisional) {
        delegate->didFailProvisionalNavigation(url, error);
    } else {
        delegate->didFailNavigation(url, error);
    }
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

void WebView::failLoading(const std::string& error, long code) {
    if (!_loading) {
        return;
    }
    _loading = false;
    std::shared_ptr<View> self = shared_from_this();
    if (auto delegate = _delegate.lock()) {
        delegate->didFailNavigation(_currentURL, WebViewError{code, error});
    }
}

} // namespace shim
