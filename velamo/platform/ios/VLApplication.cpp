/*
 * Builds the parts of the running application in dependency order and takes them down again:
 * scheduler, view with its GL context, script engine, then the main loop that drives them.
 * Starting, restarting and frame settings are passed on to the main loop.
 */
#include "velamo/platform/ios/VLApplication.h"

#include "velamo/base/VLConfiguration.h"
#include "velamo/base/VLLog.h"
#include "velamo/platform/ios/MainLoop.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"

namespace velamo {

Application* Application::_instance = nullptr;
std::shared_ptr<Scheduler> Application::_scheduler;

Application::Application(const std::string& /*name*/, int width, int height, Platform platform)
    : _runLoop(platform.runLoop), _view(std::move(platform.view)) {
    _instance = this;
    _scheduler = std::make_shared<Scheduler>();
    // The image loader gets a bare pointer, which the destructor clears again.
    jsb_set_image_scheduler(_scheduler.get());
    PixelFormat pixelFormat = PixelFormat::RGB565;
    DepthFormat depthFormat = DepthFormat::D24S8;
    int samples = 0;
    onCreateView(pixelFormat, depthFormat, samples);
    // The GL queries below need a current context.
    _view->makeCurrent();
    Configuration::getInstance();
    // Asked for rather than assumed to be 0, since the view may render into a framebuffer object
    // of its own.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_mainFBO);
    se::ScriptEngine::getInstance();
    _mainLoop = std::make_unique<MainLoop>(this, *_runLoop, std::move(platform.frameSource));
    updateViewSize(width, height);
}

Application::~Application() {
    // The scheduler outlives the application; work queued for the dead VM must not run.
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
    jsb_set_image_scheduler(nullptr);
    // Frames must stop before the script engine is destroyed, or one could run without a VM. The
    // view goes last, after the engine and the loop.
    _mainLoop->stopMainLoop();
    se::ScriptEngine::destroyInstance();
    _mainLoop.reset();
    _view.reset();
    _instance = nullptr;
}

void Application::onCreateView(PixelFormat& pixelFormat, DepthFormat& depthFormat, int& multisamplingCount) {
    pixelFormat = PixelFormat::RGB565;
    depthFormat = DepthFormat::D24S8;
    multisamplingCount = 0;
}

void Application::updateViewSize(int width, int height) {
    _viewSize = Vec2(static_cast<float>(width), static_cast<float>(height));
}

void Application::start() { _mainLoop->scheduleFirstStart(); }

// The new start waits for a later run-loop pass, so the code that asked for the restart can return
// first.
void Application::restart() {
    _mainLoop->stopMainLoop();
    _mainLoop->scheduleFirstStart();
}

void Application::end() {
    if (_endCallback) {
        _endCallback();
    }
}

bool Application::setPreferredFramesPerSecond(int fps) { return _mainLoop->setPreferredFPS(fps); }

void Application::setFrameEndCallback(std::function<void()> callback) {
    _mainLoop->setFrameEndCallback(std::move(callback));
}

} // namespace velamo
