#pragma once

#include "shim/foundation/RunLoop.h"
#include "shim/webkit/WebEnginePage.h"

#include <memory>
#include <string>
#include <vector>

namespace shim {

class PrivateXServer;
class WebView;


// The process's web engine. Until the host (or a test) enables it, web views only record what
// they are asked to load. Once enabled, the first page a web view loads starts the engine: on the
// host's X display when the program shows a window, otherwise on an X server of its own (on the
// display choosePrivateDisplay named), so nothing reaches a screen. The engine's events are handled on the main thread from a run-loop
// timer. Main thread only.
class WebEngine {
public:
    static WebEngine& shared();
    // Headless runs: chooses the display of the engine's own X server and names it in DISPLAY,
    // where the engine's page processes look for it (they take no other hint). Call before any
    // thread starts, since changing the environment beside other threads is unsafe; the server
    // itself starts with the first page. False when no display is free.
    static bool choosePrivateDisplay();
    // Every run: settles what the engine and the processes it starts read from the environment
    // (the toolkit's accessibility bridge stays off: nothing asks for it, and the bus it starts
    // outlives the program). Call before any thread that reads the environment starts.
    static void prepareEnvironment();

    // `loop` must stay until disable(). `hostWindow` is the X window the pages are shown in, at
    // `scale` pixels per point (0: headless, pages stay off screen).
    void enable(RunLoop& loop, unsigned long hostWindow, double scale = 1);
    // Stops handling engine events; pages already made stay but no longer load.
    void disable();
    bool enabled() const { return _loop != nullptr; }
    unsigned long hostWindow() const { return _hostWindow; }

    // Starts the engine if needed; false (with the reason logged once) when it cannot start.
    bool start();
    // A page (starting the engine); null when the engine cannot start. Takes the callbacks.
    std::unique_ptr<WebEnginePage> createPage(const Rect& frame, WebEnginePage::Callbacks callbacks,
                                              const std::string& caCertificate);
    // Handles the engine's pending events without waiting; a bounded number per call. With a
    // host window, then puts each page where its view now is.
    void pump();
    // A view whose page follows it on screen while the view lives.
    void track(const std::weak_ptr<WebView>& view) { _views.push_back(view); }

private:
    WebEngine() = default;
    bool startToolkit(std::string* reason);
    void placeViews();

    RunLoop* _loop = nullptr;
    unsigned long _hostWindow = 0;
    double _scale = 1;
    std::vector<std::weak_ptr<WebView>> _views;
    RunLoop::TimerId _pumpTimer = 0;
    std::string _privateDisplay;
    std::unique_ptr<PrivateXServer> _xServer;
    bool _toolkitStarted = false;
    // The engine module, loaded on first use; never unloaded (its threads stay).
    void* _module = nullptr;
    decltype(&velamo_webengine_start) _startToolkit = nullptr;
    decltype(&velamo_webengine_pump) _pump = nullptr;
    decltype(&velamo_webengine_create_page) _createPage = nullptr;
    bool _startFailed = false;
};

} // namespace shim
