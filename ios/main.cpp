// Process entry: reads the command line, checks the bundle, runs the application on the main run
// loop until it is closed, signalled or has run the requested frames.

#include "ios/AppController.h"
#include "ios/HostOptions.h"
#include "ios/SignalWatcher.h"
#include "velamo/platform/ios/StartupTrace.h"
#include "ios/ViewTreeOverlay.h"
#include "ios/WindowHost.h"
#include "shim/eagl/SdlLibrary.h"
#include "shim/eagl/WindowGLContext.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/SteadyClock.h"
#include "shim/uikit/Application.h"
#include "shim/uikit/MemoryPressureMonitor.h"
#include "shim/webkit/WebEngine.h"

#include "shim/eagl/SdlLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

// Last: it brings Xlib's macros.
#include <SDL2/SDL_syswm.h>

namespace {

namespace fs = std::filesystem;

int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "velamo-mobile: %s\n", message.c_str());
    return status;
}

bool hasStartScript(const std::string& bundle) {
    for (const char* name : {"src/native.bgp", "src/native.jsc", "src/main.bgp", "src/main.jsc"}) {
        if (fs::is_regular_file(bundle + name)) {
            return true;
        }
    }
    return false;
}

std::string bundleName(const std::string& bundle) {
    return fs::path(bundle).parent_path().filename().string();
}

std::string defaultWritablePath(const std::string& bundle) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/velamo-mobile/" + bundleName(bundle) + "/";
}

// The one-line reason the bundle cannot run, or empty.
std::string checkBundle(const std::string& bundle) {
    if (!fs::is_directory(bundle)) {
        return "bundle directory not found: " + bundle;
    }
    if (!hasStartScript(bundle)) {
        return "the bundle has no start script (src/native.bgp or src/main.bgp): " + bundle;
    }
    return {};
}

// The X window behind an SDL window, where web pages are shown; 0 when it has none.
unsigned long x11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !shim::SdlLibrary::get().GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

std::shared_ptr<shim::Clock> makeClock(bool virtualClock) {
    if (virtualClock) {
        return std::make_shared<shim::ManualClock>();
    }
    return std::make_shared<shim::SteadyClock>();
}

} // namespace

int main(int argc, char** argv) {
    // First of all: from here on the first SIGINT/SIGTERM ends the program in order, whatever
    // start-up is doing when it comes.
    SignalWatcher signals;
    StartupTrace::mark("main");
    HostOptions options;
    std::string error;
    if (!HostOptions::parse(argc, argv, &options, &error)) {
        std::fputs(HostOptions::usage(), stderr);
        return fail(error, 2);
    }
    if (options.help) {
        std::fputs(HostOptions::usage(), stdout);
        return 0;
    }
    if (options.bundle.empty()) {
        options.bundle = VELAMO_SAMPLE_BUNDLE "/";
    }
    error = checkBundle(options.bundle);
    if (!error.empty()) {
        return fail(error);
    }
    if (options.writable.empty()) {
        options.writable = defaultWritablePath(options.bundle);
    }
    std::error_code ec;
    fs::create_directories(options.writable, ec);
    if (!fs::is_directory(options.writable)) {
        return fail("cannot create the writable directory: " + options.writable);
    }
    if (!options.window) {
        // Headless runs need no sound card: OpenAL mixes into its null output unless told otherwise.
        setenv("ALSOFT_DRIVERS", "null", 0);
        // Nothing headless uses the user's display: the web engine's own X server takes one
        // chosen now, before any thread but the signal watcher starts, as its page processes read
        // it from the environment.
        if (!shim::WebEngine::choosePrivateDisplay()) {
            setenv("DISPLAY", "", 1);
        }
    }
    shim::WebEngine::prepareEnvironment();
    shim::Bundle::setMainBundlePath(options.bundle);
    shim::setDocumentsDirectory(options.writable);

    StartupTrace::mark("options and folders");
    shim::RunLoop loop(makeClock(options.virtualClock));
    AppController controller(options, loop);
    uint32_t windowId = 0;
    shim::WindowGLContext* windowContext = nullptr;
    // Web pages load for real from here on; headless they stay off screen.
    shim::WebEngine::shared().enable(loop, 0);
    if (options.window) {
        controller.setContextFactory([&windowId, &windowContext, &loop, &options](int width, int height,
                                                                                std::string* reason) {
            auto context = shim::WindowGLContext::create("velamo-mobile", width, height, reason);
            windowId = context ? context->windowId() : 0;
            windowContext = context.get();
            if (context) {
                shim::WebEngine::shared().enable(loop, x11Window(context->window()), options.scale);
            }
            if (!context && reason != nullptr) {
                *reason += " (--window needs an X server, e.g. xvfb-run -a scripts/run.sh --window)";
            }
            return std::unique_ptr<shim::GLContext>(std::move(context));
        });
    }
    if (!controller.didFinishLaunching(&error)) {
        return fail("no GL context: " + error);
    }
    // Set once the engine exists; a signal that came during launching takes effect here.
    signals.setStopAction([&loop, &controller] {
        loop.quit();
        controller.requestStop();
    });
    std::unique_ptr<WindowHost> window;
    std::unique_ptr<ViewTreeOverlay> overlay;
    if (options.window) {
        window = std::make_unique<WindowHost>(loop, windowId);
        overlay = std::make_unique<ViewTreeOverlay>(*windowContext);
    }
    // A link the application was opened through comes once launching has returned, before the
    // application becomes active.
    if (!options.openURL.empty()) {
        loop.post([url = options.openURL] { shim::Application::shared().openURL(url); });
    }
    // The platform reports the application active once launching has returned.
    loop.post([] { shim::Application::shared().becomeActive(); });
    const shim::MemoryPressureMonitor memoryPressure(loop);
    loop.run();
    StartupTrace::mark("run loop ended");
    // The engine goes with the controller: a later signal has nothing left to stop.
    signals.clearStopAction();
    shim::WebEngine::shared().disable();

    int status = controller.startScriptFailed() ? 1 : 0;
    if (!options.screenshot.empty() && !controller.writeScreenshot(options.screenshot, &error)) {
        status = fail(error);
    }
    overlay.reset();
    window.reset();
    shim::Application::shared().terminate();
    StartupTrace::mark("terminated");
    return status;
}
