#include "ios/AppController.h"
#include "ios/KestrunSDKN.h"
#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "QVGAMESDK/Support/SuspendBall.h"
#include "SorvikSdk/SDK/Channel/SorvikFloatView.h"
#include "SorvikSdk/SDK/SorvikSDK.h"
#include "velamo/platform/ios/StartupTrace.h"
#include "extensions/assets-manager/PendingApply.h"
#include "velamo/platform/FileUtils.h"
#include "velamo/platform/ios/EditBox.h"
#include "velamo/scripting/js-bindings/manual/jsb_ui_functions.h"

#include "shim/foundation/Thread.h"
#include "shim/eagl/HeadlessGLContext.h"
#include "velamo/audio/AudioEngine.h"
#include "shim/foundation/MainQueue.h"
#include "shim/foundation/NotificationCenter.h"
#include "shim/objc/PlatformLog.h"
#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Window.h"
#include "shim/quartzcore/TimerFrameSource.h"
#include "velamo/platform/ios/MainLoop.h"
#include "velamo/platform/ios/Device.h"
#include "velamo/platform/VLImage.h"
#include "velamo/base/RefPtr.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>

namespace {

StartupSettings settingsFrom(const HostOptions& options) {
    StartupSettings settings;
    settings.scriptKey = options.scriptKey;
    if (!options.debuggerHost.empty()) {
        settings.debuggerEnabled = true;
        settings.debuggerHost = options.debuggerHost;
        settings.debuggerPort = options.debuggerPort;
    }
    settings.debuggerWait = options.debuggerWait;
    return settings;
}

struct MadeContext {
    std::unique_ptr<shim::GLContext> context;
    std::string error;
};

// Runs on a thread of its own: the context is not current anywhere until the view makes it so.
MadeContext makeHeadlessContext() {
    MadeContext made;
    made.context = shim::HeadlessGLContext::create(&made.error);
    return made;
}

// `close` ends the process inside a script call: the VM cannot be torn down under its own
// stack, so end at once rather than run static destructors against a live VM.
void endFromScript() {
    velamo::Application::getInstance()->end();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace

AppController::AppController(const HostOptions& options, shim::RunLoop& loop) : _options(options), _loop(loop) {
    shim::Application::shared().setDelegate(this);
    _orientationObserver =
        shim::Application::shared().addObserver(shim::Application::Notification::DidChangeStatusBarOrientation,
                                                 [] { orientationChanged(); });
}

AppController::~AppController() {
    applicationWillTerminate();
    shim::Application::shared().removeObserver(_orientationObserver);
    shim::Application::shared().setDelegate(nullptr);
}

bool AppController::didFinishLaunching(std::string* error) {
    const int width = _options.widthPixels();
    const int height = _options.heightPixels();
    // The simulated screen has the scale asked for: pixel ratio, density and safe area follow it.
    shim::DeviceStatus& device = shim::DeviceStatus::current();
    device.screenScale = _options.scale;
    device.viewContentScale = _options.scale;
    velamo::Device::forgetCachedValues();
    shim::Screen::setMainSize({static_cast<double>(_options.widthPoints), static_cast<double>(_options.heightPoints)});
    // A screen wider than tall is held in landscape from the start; the engine takes this as the
    // orientation its launch size belongs to.
    if (width > height) {
        shim::Application::shared().changeOrientation(shim::DeviceOrientation::LandscapeLeft);
    }
    // The SDKs answer on the main queue: it is this run loop.
    shim::MainQueue::setRunLoop(&_loop);
    // Set before any thread starts: it writes the environment the other threads read.
    shim::GLContext::requestTrueES2();
    // Independent of each other: a headless run's sound output (OpenAL's null output unless told
    // otherwise) opens on a thread of its own, the headless GL driver loads on another, and V8
    // initialises here meanwhile. A window's sound device still opens at the first sound, so a
    // missing sound card is reported only when a game plays one.
    std::future<MadeContext> headless;
    shim::Thread driverLoader;
    if (!_contextFactory) {
        velamo::AudioEngine::prepareOutput();
        auto made = std::make_shared<std::promise<MadeContext>>();
        headless = made->get_future();
        // Refused a thread, the driver loads below, after V8.
        if (!driverLoader.start("gl driver", [made] { made->set_value(makeHeadlessContext()); })) {
            headless = std::future<MadeContext>();
        }
    }
    se::ScriptEngine::getInstance();
    StartupTrace::mark("V8 initialised");
    // The context is made here so that a machine without GL fails launching with its reason.
    std::unique_ptr<shim::GLContext> context;
    if (_contextFactory) {
        context = _contextFactory(width, height, error);
    } else {
        MadeContext made = headless.valid() ? headless.get() : makeHeadlessContext();
        context = std::move(made.context);
        *error = made.error;
    }
    if (!context) {
        return false;
    }
    StartupTrace::mark("GL context");
    velamo::Application::Platform platform;
    platform.runLoop = &_loop;
    platform.frameSource = std::make_unique<shim::TimerFrameSource>(_loop);
    platform.context = std::move(context);
    _app = std::make_unique<AppDelegate>("", width, height, std::move(platform), settingsFrom(_options));
    if (_app->getView()->getContext() == nullptr) {
        *error = "the GL view has no framebuffer";
        _app.reset();
        return false;
    }
    StartupTrace::mark("application (view, render texture, script engine object)");
    _app->setMultitouch(true);
    _app->setFrameEndCallback([this] { onFrameEnd(); });
    _app->setEndCallback([this] { _loop.quit(); });
    jsb_set_application_actions([] { velamo::Application::getInstance()->restart(); },
                                [] { endFromScript(); });
    // The view is laid out on the run loop's first pass, as a root view is.
    VLEAGLView* view = _app->getView();
    _loop.post([view] { view->layoutSubviews(); });
    // The first report comes on a later pass of the run loop, before any script has run.
    _manager = std::make_unique<shim::ReachabilityMonitor>(_loop);
    _manager->setStatusCallback([](shim::ReachabilityMonitor::Status status) {
        KestrunSDKN::networkChange(reportNetworkStatus(status));
    });
    _manager->startMonitoring();
    // Scripts reach the SDK bridge by class name through the reflection bridge.
    KestrunSDKN::registerClass();
    KestrunSDKN::init(shim::Window::keyWindow()->rootView());
    velamo::EditBox::attachView(view);
    velamo::EditBox::setMainQueue([this](std::function<void()> work) { _loop.post(std::move(work)); });
    jsb_set_frame_rate_action([](int fps) { velamo::Application::getInstance()->setPreferredFramesPerSecond(fps); });
    // A hot update that a kill interrupted is completed before any script reads its storage folder.
    velamo::extension::PendingApply::completeAll(velamo::FileUtils::getInstance()->getWritablePath());
    _app->start();
    StartupTrace::mark("launching done");
    return true;
}

void AppController::onFrameEnd() {
    ++_frames;
    if (_frames == 1) {
        StartupTrace::mark("first frame (gameTick, pending tasks, present)");
    }
    if (_options.frames > 0 && _frames >= _options.frames) {
        _app->getMainLoop().stopMainLoop();
        _loop.quit();
    }
}

bool AppController::writeScreenshot(const std::string& path, std::string* error) {
    if (!_app) {
        *error = "no frame to write";
        return false;
    }
    shim::GLSurface* view = _app->getView()->getContext();
    const std::vector<uint8_t> pixels = view->readPixels();
    const auto image = velamo::makeRef<velamo::Image>();
    const bool written =
        !pixels.empty() &&
        image->initWithRawData(pixels.data(), static_cast<int64_t>(pixels.size()), view->width(), view->height(), 8,
                               false) &&
        image->saveToFile(path, false);
    if (!written) {
        *error = "cannot write the screenshot to " + path;
    }
    return written;
}

void AppController::requestStop() { se::ScriptEngine::getInstance()->requestStop(); }

int32_t AppController::reportNetworkStatus(shim::ReachabilityMonitor::Status status) {
    using Status = shim::ReachabilityMonitor::Status;
    switch (status) {
    case Status::Unknown: shim::objc::platformLog("未知网络"); return 0;
    case Status::NotReachable: shim::objc::platformLog("没有联网"); return 0;
    case Status::ReachableViaWWAN: shim::objc::platformLog("蜂窝网络"); return 2;
    case Status::ReachableViaWiFi: shim::objc::platformLog("WIFI"); return 1;
    }
    return 0;
}

void AppController::orientationChanged() {
    // The status bar follows the device: the two enumerations share their numbers for the four sides.
    const int side = static_cast<int>(shim::Application::shared().deviceOrientation());
    if (side >= shim::DeviceStatus::Portrait && side <= shim::DeviceStatus::LandscapeLeft) {
        shim::DeviceStatus::current().orientation = side;
    }
    auto& center = shim::NotificationCenter::defaultCenter();
    center.post({shim::kApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr});
    center.post({shim::kDeviceOrientationDidChangeNotification, nullptr, nullptr});
}

void AppController::applicationWillResignActive() {
    if (_app) {
        _app->onPause();
    }
    QVGameSDK::shareInstance()->applicationWillResignActive();
}

void AppController::applicationDidBecomeActive() {
    if (_app) {
        _app->onResume();
    }
    QVGameSDK::shareInstance()->applicationDidBecomeActive();
    // The SDKs' dialogs hear the return to the application (from a payment app, say) here.
    shim::NotificationCenter::defaultCenter().post({shim::kApplicationDidBecomeActiveNotification, nullptr, nullptr});
}

void AppController::applicationDidEnterBackground() { QVGameSDK::shareInstance()->applicationDidEnterBackground(); }

void AppController::applicationWillEnterForeground() { QVGameSDK::shareInstance()->applicationWillEnterForeground(); }

bool AppController::openURL(const std::string& url) {
    QVGameSDK::shareInstance()->openURL(url);
    return true;
}

uint64_t AppController::supportedInterfaceOrientations() {
    return QVGameSDK::shareInstance()->supportedInterfaceOrientationsForWindow();
}

void AppController::applicationDidReceiveMemoryWarning() {
    if (se::ScriptEngine::getInstance()->isValid()) {
        se::ScriptEngine::getInstance()->evalString("jsb.__ONMEMORYWARNING();");
    }
}

void AppController::applicationWillTerminate() {
    jsb_set_application_actions(nullptr, nullptr);
    // Detach while the view still lives: detaching clears the view's touch hook.
    velamo::EditBox::attachView(nullptr);
    velamo::EditBox::setMainQueue(nullptr);
    jsb_set_frame_rate_action(nullptr);
    if (_manager) {
        _manager->stopMonitoring();
    }
    _app.reset();
    shim::MainQueue::setRunLoop(nullptr);
    // The game SDK hears of the end once, after the engine has gone.
    if (!_terminated) {
        _terminated = true;
        QVGameSDK::shareInstance()->applicationWillTerminate();
        tearDownSdks();
    }
}

void AppController::tearDownSdks() {
    QVGameSDK::resetShared();
    SuspendBall::resetShared();
    SorvikFloatView::resetShared();
    SorvikSDK::reset();
    KestrunSDKN::reset();
    shim::Window::resetKeyWindow();
}
