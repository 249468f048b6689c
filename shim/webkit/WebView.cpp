/*
 * Runs a web view in one of two ways. With an engine page, loads go to it and its callbacks come
 * back as pageStarted, pageCommitted, pageFinished and pageFailed; without one, the test drivers
 * move the same state by hand. Both ways meet in startNavigation, which records the address and
 * asks the delegate before any state changes. placeOnScreen is separate: it turns the view tree
 * into a pixel frame and a list of visible rectangles for the page.
 */
#include "shim/webkit/WebView.h"

#include "shim/foundation/MainQueue.h"
#include "shim/transfer/BundledCertificate.h"
#include "shim/webkit/WebEngine.h"
#include "shim/webkit/WebEnginePage.h"

#include <algorithm>
#include <cmath>

namespace shim {

namespace {

// A view's frame in the window, through all its superviews.
Rect frameOnScreen(const View& view) {
    // The size stays the view's own; the origins of the superviews are added to its origin.
    Rect frame = view.frame();
    for (const View* above = view.superview(); above != nullptr; above = above->superview()) {
        frame.origin.x += above->frame().origin.x;
        frame.origin.y += above->frame().origin.y;
    }
    return frame;
}

Rect scaled(const Rect& rect, double scale) {
    return {{rect.origin.x * scale, rect.origin.y * scale}, {rect.size.width * scale, rect.size.height * scale}};
}

// A superview that clips what it holds to its rounded rectangle, in window pixels.
struct Clip {
    Rect rect;
    double radius = 0;
};

// Where row `y` (a pixel centre) lies inside `clip`, edges included: [left, right], empty
// (right < left) when it does not.
std::pair<double, double> spanAt(const Clip& clip, double y) {
    const Rect& r = clip.rect;
    if (y < r.origin.y || y > r.origin.y + r.size.height) {
        // An inverted span: visibleShape gets a left of at least 0 and a right of at most -1 from
        // it, so the row drops out wherever the page lies.
        return {0, -1};
    }
    // At most half the shorter side, so that opposite corners cannot overlap; a negative radius
    // counts as square corners.
    const double radius = std::max(0.0, std::min({clip.radius, r.size.width / 2, r.size.height / 2}));
    double intoCorner = 0;
    if (y < r.origin.y + radius) {
        intoCorner = r.origin.y + radius - y;
    } else if (y > r.origin.y + r.size.height - radius) {
        intoCorner = y - (r.origin.y + r.size.height - radius);
    }
    // Circle geometry: with radius 10 on a 100 by 100 clip at the origin, y = 0.5 is 9.5 into the
    // corner, so the inset is 10 - sqrt(9.75), about 6.88, and the span about [6.88, 93.12]. The
    // inner max keeps rounding from giving sqrt a negative number.
    const double inset =
        intoCorner > 0 ? radius - std::sqrt(std::max(0.0, radius * radius - intoCorner * intoCorner)) : 0;
    return {r.origin.x + inset, r.origin.x + r.size.width - inset};
}

// The parts of a page on `pixels` that its clipping superviews let show, as rectangles in the
// page's own pixels (a pixel shows when its centre is inside every clip or on its edge); one
// rectangle when nothing is cut, none when everything is.
std::vector<Rect> visibleShape(const Rect& pixels, const std::vector<Clip>& clips) {
    std::vector<Rect> shape;
    const int rows = static_cast<int>(pixels.size.height);
    for (int row = 0; row < rows; ++row) {
        const double centre = pixels.origin.y + row + 0.5;
        double left = pixels.origin.x;
        double right = pixels.origin.x + pixels.size.width;
        for (const Clip& clip : clips) {
            const auto span = spanAt(clip, centre);
            // Turns the span into whole pixels by their centres: [6.88, 93.12] gives left 7 and
            // right 93, so pixels 7 to 92 show. `right` is one past the last pixel.
            left = std::max(left, std::ceil(span.first - 0.5));
            right = std::min(right, std::floor(span.second - 0.5) + 1);
        }
        if (right <= left) {
            continue;
        }
        const Rect line{{left - pixels.origin.x, static_cast<double>(row)}, {right - left, 1}};
        Rect* last = shape.empty() ? nullptr : &shape.back();
        // Rows with the same extent grow one rectangle, so the straight middle of a rounded clip
        // costs one entry and not one per row. A skipped row breaks the run, as the edges no
        // longer meet.
        if (last != nullptr && last->origin.x == line.origin.x && last->size.width == line.size.width &&
            last->origin.y + last->size.height == line.origin.y) {
            last->size.height += 1;
        } else {
            shape.push_back(line);
        }
    }
    return shape;
}

} // namespace

WebView::WebView(const Rect& frame) : View(Kind::WebView, frame) {}

// Defined here because the header only forward-declares WebEnginePage, and the unique_ptr needs
// the complete type to delete it.
WebView::~WebView() = default;

// Returns the page, making it on first need. Null while the engine is disabled or when creation
// fails; a later call then tries again. The view must be owned by a shared_ptr, or
// shared_from_this throws.
WebEnginePage* WebView::enginePage() {
    if (_page != nullptr || !WebEngine::shared().enabled()) {
        return _page.get();
    }
    // The page calls back into this view; each callback holds the view while the delegate runs,
    // since the delegate may drop the last other reference to it.
    std::weak_ptr<View> weak = weak_from_this();
    // Wraps an action so that it gets the view, or null once the view is gone; `self` lives until
    // the action has returned.
    auto with = [weak](auto action) {
        return [weak, action](auto&&... arguments) {
            std::shared_ptr<View> self = weak.lock();
            return action(static_cast<WebView*>(self.get()), arguments...);
        };
    };
    WebEnginePage::Callbacks callbacks;
    // A navigation of a view that is gone is cancelled. It passes commit as false because the old
    // page shows until pageCommitted.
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
    // The CA name is read here alone, so setBundledCertificate has to come before the page is
    // made.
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
        // Says that the page took the load; the delegate's answer arrives through the decide
        // callback.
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
        // Does not make a page: without one, the current address goes through startNavigation
        // again, and nothing happens if there is none yet.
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
    // Posted and not called directly, to keep the promise that `done` never runs inside this call.
    MainQueue::post([done = std::move(done)] { done(std::nullopt); });
}

void WebView::setCustomUserAgent(const std::string& userAgent) {
    // Kept even without a page, so that enginePage can hand it to the page it makes.
    _customUserAgent = userAgent;
    if (_page != nullptr) {
        _page->setCustomUserAgent(userAgent);
    }
}

void WebView::placeOnScreen(double scale) {
    if (_page == nullptr) {
        return;
    }
    bool shown = isInWindow();
    // One hidden or fully transparent view anywhere up the chain hides the page.
    for (const View* view = this; view != nullptr && shown; view = view->superview()) {
        shown = !view->isHidden() && view->alpha() > 0;
    }
    // On the same pixels as the hole the view tree leaves for the page.
    const Rect pixels = pixelAligned(scaled(frameOnScreen(*this), scale));
    std::vector<Clip> clips;
    // Starts at the superview: the view's own clipping does not cut its page. The clips stay
    // unrounded, since visibleShape tests pixel centres against them.
    for (const View* view = superview(); view != nullptr && shown; view = view->superview()) {
        if (view->clipsToBounds()) {
            clips.push_back({scaled(frameOnScreen(*view), scale), view->cornerRadius() * scale});
        }
    }
    std::vector<Rect> shape = shown ? visibleShape(pixels, clips) : std::vector<Rect>{};
    // An empty shape means "nothing shows" here but "all shows" to place(), so this case must hide
    // the page with an empty frame.
    if (shape.empty()) {
        _page->place(Rect{}, {});
        return;
    }
    // The shape lies inside the page, so one rectangle of the same size covers it all and no cut
    // is needed.
    if (shape.size() == 1 && shape[0].size.width == pixels.size.width && shape[0].size.height == pixels.size.height) {
        shape.clear();
    }
    _page->place(pixels, shape);
}

bool WebView::navigate(const std::string& url) { return startNavigation(url, true); }

bool WebView::beginProvisionalNavigation(const std::string& url) { return startNavigation(url, false); }

// Without a delegate every navigation is allowed. A cancelled one stays in _navigations too, and
// leaves the addresses and _loading as they were.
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
    // Without commit the two addresses part: after navigate(A) and beginProvisionalNavigation(B),
    // the current one is B and the committed one A until finishLoading.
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
    // Both addresses are set, so they agree again whatever address was last allowed.
    _currentURL = url;
    _committedURL = url;
}

void WebView::pageFinished(const std::string& url) {
    // Cleared before the delegate hears of it, so a navigation it starts from the callback keeps
    // its own _loading.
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
    // Neither address changes on failure: after a provisional one, committedURL still names the
    // old page.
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
    // Keeps the view alive through the callback, along with _currentURL, which the delegate gets
    // by reference.
    std::shared_ptr<View> self = shared_from_this();
    if (auto delegate = _delegate.lock()) {
        delegate->didFinishNavigation(_currentURL);
    }
}

// Leaves _committedURL alone, so a failed provisional navigation keeps the old page as the one
// shown.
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
