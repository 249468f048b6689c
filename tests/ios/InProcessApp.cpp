/*
 * Runs the app inside the test's own process, on a temporary bundle and documents folder. The
 * constructor creates the folders and points the process-wide paths at them; makeApplication then
 * builds the app on the run loop and registers the delegate that passes pause and resume on to the
 * engine. With manual clocking, time and frames advance only through frame().
 */
#include "ios/InProcessApp.h"

#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/SteadyClock.h"
#include "shim/quartzcore/TimerFrameSource.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

void InProcessApp::ForwardingDelegate::applicationWillResignActive() {
    velamo::Application::getInstance()->onPause();
}

void InProcessApp::ForwardingDelegate::applicationDidBecomeActive() {
    velamo::Application::getInstance()->onResume();
}

namespace {

// The manual clock is shared, not copied, so frame() moves the time the run loop sees.
std::shared_ptr<shim::Clock> clockFor(InProcessApp::Clocking clocking, std::shared_ptr<shim::ManualClock> manual) {
    if (clocking == InProcessApp::Clocking::Real) {
        return std::make_shared<shim::SteadyClock>();
    }
    return manual;
}

} // namespace

InProcessApp::InProcessApp(const std::string& prefix, Clocking clocking)
    : clocking(clocking), loop(clockFor(clocking, clock)) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    dir = mkdtemp(pattern.data());
    fs::create_directories(dir / "bundle/src");
    fs::create_directories(dir / "writable");
    shim::Bundle::setMainBundlePath((dir / "bundle").string() + "/");
    shim::setDocumentsDirectory((dir / "writable").string() + "/");
}

InProcessApp::~InProcessApp() {
    // The shared application must drop its pointer to this object's delegate first. The folders go
    // last, after the app that uses them.
    shim::Application::shared().setDelegate(nullptr);
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void InProcessApp::makeApplication(int width, int height, std::unique_ptr<shim::GLContext> context) {
    velamo::Application::Platform platform;
    platform.runLoop = &loop;
    if (clocking == Clocking::Real) {
        platform.frameSource = std::make_unique<shim::TimerFrameSource>(loop);
    } else {
        auto source = std::make_unique<shim::ManualFrameSource>();
        // Keeps a plain pointer for frame() before ownership moves into the app. Real clocking
        // never sets it here, so frame() needs manual clocking.
        frames = source.get();
        platform.frameSource = std::move(source);
    }
    platform.context = std::move(context);
    app = std::make_unique<AppDelegate>("", width, height, std::move(platform), StartupSettings{});
    shim::Application::shared().setDelegate(&delegate);
}

void InProcessApp::writeScripts(const std::string& mainScript, const std::string& nativeScript) const {
    std::ofstream(dir / "bundle/src/native.bgp") << nativeScript;
    std::ofstream(dir / "bundle/src/main.bgp") << mainScript;
}

void InProcessApp::frame(std::chrono::milliseconds ms) {
    // The clock moves first so that the frame sees the new time.
    clock->advance(ms);
    frames->step();
}

// Gives the JSON text, so a string keeps its quotes. An undefined value has no JSON text and
// yields "<failed>", as an error does.
std::string evalJSON(const std::string& expression) {
    se::Value result;
    const std::string script = "JSON.stringify(" + expression + ")";
    if (!se::ScriptEngine::getInstance()->evalString(script.c_str(), -1, &result) || !result.isString()) {
        return "<failed>";
    }
    return result.toString();
}

// Entries look like "onTouchStart:0@10,20", with several touches separated by spaces.
const char* const kRecordTouchesScript =
    "var seen = [];\n"
    "['onTouchStart','onTouchMove','onTouchEnd','onTouchCancel'].forEach(function(n) {\n"
    "  jsb[n] = function(a) { seen.push(n + ':' + Array.prototype.map.call(a, function(t) {\n"
    "    return t.identifier + '@' + t.clientX + ',' + t.pageY; }).join(' ')); }; });\n";
