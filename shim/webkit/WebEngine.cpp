/*
 * Loads the web engine module when the first page is asked for and drives its events from a timer
 * on the host's run loop. createPage goes through start, which sets up the toolkit until that has
 * succeeded once and keeps the pump timer armed. Each pump handles a batch of events, then moves
 * the tracked views' pages if there is a host window. A headless start needs the display that
 * choosePrivateDisplay stored earlier.
 */
#include "shim/webkit/WebEngine.h"

#include "shim/objc/PlatformLog.h"
#include "shim/webkit/PrivateXServer.h"
#include "shim/webkit/WebView.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace shim {

namespace {

// Often enough that page events feel immediate; the loop sleeps in between.
constexpr std::chrono::milliseconds kPumpInterval{4};
// Events handled per pump, so a busy page cannot hold the frame loop.
constexpr int kEventsPerPump = 64;

} // namespace

WebEngine& WebEngine::shared() {
    static WebEngine engine;
    return engine;
}

bool WebEngine::choosePrivateDisplay() {
    std::string display = PrivateXServer::chooseDisplay();
    if (display.empty()) {
        return false;
    }
    setenv("DISPLAY", display.c_str(), 1);
    shared()._privateDisplay = display;
    return true;
}

void WebEngine::prepareEnvironment() { setenv("NO_AT_BRIDGE", "1", 1); }

void WebEngine::enable(RunLoop& loop, unsigned long hostWindow, double scale) {
    // The old timer must be cancelled on the loop that issued it, so this comes before _loop
    // changes.
    disable();
    _loop = &loop;
    _hostWindow = hostWindow;
    _scale = scale;
}

void WebEngine::disable() {
    if (_loop != nullptr && _pumpTimer != 0) {
        _loop->cancelTimer(_pumpTimer);
    }
    _pumpTimer = 0;
    _loop = nullptr;
}

bool WebEngine::start() {
    // A failure is final: nothing clears _startFailed, so enabling again does not retry.
    if (_loop == nullptr || _startFailed) {
        return false;
    }
    if (!_toolkitStarted) {
        std::string reason;
        if (!startToolkit(&reason)) {
            _startFailed = true;
            objc::platformLog("web view: the web engine cannot start: %s", reason.c_str());
            return false;
        }
        _toolkitStarted = true;
    }
    // Separate from the toolkit check because disable() drops the timer while the toolkit stays
    // started; the next start() after enable() arms a new one.
    if (_pumpTimer == 0) {
        _pumpTimer = _loop->addRepeatingTimer(kPumpInterval, [this] { pump(); });
    }
    return true;
}

bool WebEngine::startToolkit(std::string* reason) {
    // The toolkit is set up once per process; without a window of ours it gets a display of its own.
    std::string display;
    if (_hostWindow == 0) {
        if (_privateDisplay.empty()) {
            *reason = "no display was chosen for it before threads started";
            return false;
        }
        _xServer = PrivateXServer::start(_privateDisplay, reason);
        if (_xServer == nullptr) {
            return false;
        }
        display = _xServer->displayName();
    }
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at a
    // later call.
    _module = dlopen(VELAMO_WEBENGINE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (_module == nullptr) {
        *reason = std::string("cannot load the engine module: ") + dlerror();
        return false;
    }
    _startToolkit = reinterpret_cast<decltype(_startToolkit)>(dlsym(_module, "velamo_webengine_start"));
    _pump = reinterpret_cast<decltype(_pump)>(dlsym(_module, "velamo_webengine_pump"));
    _createPage = reinterpret_cast<decltype(_createPage)>(dlsym(_module, "velamo_webengine_create_page"));
    if (_startToolkit == nullptr || _pump == nullptr || _createPage == nullptr) {
        *reason = "the engine module lacks its entry points";
        return false;
    }
    // With a host window `display` is still empty, so the module passes no --display option;
    // headless, ":1005" becomes "--display=:1005".
    if (!_startToolkit(display.c_str())) {
        *reason = "no X display";
        return false;
    }
    return true;
}

std::unique_ptr<WebEnginePage> WebEngine::createPage(const Rect& frame, WebEnginePage::Callbacks callbacks,
                                                     const std::string& caCertificate) {
    if (!start()) {
        return nullptr;
    }
    // The module moves the callbacks out of this local copy and returns a page made with new,
    // which the unique_ptr then owns.
    return std::unique_ptr<WebEnginePage>(_createPage(&frame, &callbacks, &caCertificate, _hostWindow));
}

void WebEngine::pump() {
    if (!_toolkitStarted) {
        return;
    }
    _pump(kEventsPerPump);
    if (_hostWindow != 0) {
        placeViews();
    }
}

void WebEngine::placeViews() {
    _views.erase(std::remove_if(_views.begin(), _views.end(), [](const std::weak_ptr<WebView>& v) { return v.expired(); }),
                 _views.end());
    // Placing may run no script, but copy anyway: a view made meanwhile joins on the next pump.
    std::vector<std::weak_ptr<WebView>> views = _views;
    for (const auto& weak : views) {
        // The lock keeps the view alive during the call and skips one that has died since the
        // copy.
        if (std::shared_ptr<WebView> view = weak.lock()) {
            view->placeOnScreen(_scale);
        }
    }
}

} // namespace shim
