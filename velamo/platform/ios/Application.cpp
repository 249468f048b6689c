/*
 * Builds and tears down the running application: scheduler, GL view, render texture, script
 * engine, event dispatcher and main loop. The constructor brings them up in dependency order, and
 * the destructor releases them in an order of its own, with script work ended before the loop and
 * GL objects last. Once built, the frame controls are passed on to the main loop. The instance
 * pointer and the scheduler are static, so they are shared by the whole process.
 */
#include "velamo/platform/ios/Application.h"

#include "velamo/audio/AudioEngine.h"
#include "velamo/base/VLConfiguration.h"
#include "velamo/base/EngineScheduler.h"
#include "velamo/base/VLLog.h"
#include "velamo/platform/ios/MainLoop.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"

namespace velamo {

namespace {

// The GL depth format each depth code stands for; codes outside the table mean none.
GLuint depthFormat2GLDepthFormat(Application::DepthFormat format) {
    switch (static_cast<int>(format)) {
    case 1:
    case 2:
    case 3: return 0x81A6; // GL_DEPTH_COMPONENT24_OES
    case 4:
    case 5: return 0x88F0; // GL_DEPTH24_STENCIL8_OES
    case 6: return 0x84F9; // GL_DEPTH_STENCIL_OES
    default: return 0;
    }
}

} // namespace

Application* Application::_instance = nullptr;
std::shared_ptr<Scheduler> Application::_scheduler;

Application::Application(const std::string& /*name*/, int width, int height, Platform platform)
    : _runLoop(platform.runLoop) {
    _instance = this;
    _scheduler = std::make_shared<Scheduler>();
    EngineScheduler::attach(_scheduler);
    // Makes the view's context current, which the framebuffer query and the render texture below
    // depend on.
    createView(width, height, std::move(platform.context));
    Configuration::getInstance();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_mainFBO);
    _renderTexture = std::make_unique<RenderTexture>(width, height);
    se::ScriptEngine::getInstance();
    EventDispatcher::init();
    _mainLoop = std::make_unique<MainLoop>(this, *_runLoop, std::move(platform.frameSource));
    // Has to follow EventDispatcher::init, because it dispatches a resize event.
    updateViewSize(width, height);
}

void Application::createView(int width, int height, std::unique_ptr<shim::GLContext> context) {
    PixelFormat pixelFormat = PixelFormat::RGB565;
    DepthFormat depthFormat = DepthFormat::D24S8;
    int samples = 0;
    onCreateView(pixelFormat, depthFormat, samples);
    const char* colorFormat = VLEAGLView::kEAGLColorFormatRGB565;
    if (pixelFormat == PixelFormat::RGBA8) {
        colorFormat = VLEAGLView::kEAGLColorFormatRGBA8;
    } else if (pixelFormat != PixelFormat::RGB565) {
        // colorFormat already holds RGB565, so the fallback needs no assignment.
        log("Unsupported pixel format is set, iOS only support RGB565 or RGBA8. Change to use RGB565");
    }
    // Pixel sizes serve as the frame's point size at scale 1: one point per backing-store pixel.
    const shim::Rect frame{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
    _view = VLEAGLView::viewWithFrame(frame, colorFormat, depthFormat2GLDepthFormat(depthFormat), false,
                                      std::move(context), samples != 0, static_cast<unsigned>(samples));
    _view->setDevicePixelRatio(_devicePixelRatio);
    // A view without a context is accepted here; nothing is made current then.
    if (_view->getContext() != nullptr) {
        _view->getContext()->makeCurrent();
    }
}

Application::~Application() {
    // The audio engine is shut down with the application.
    AudioEngine::end();
    // The scheduler outlives the application; work queued for the dead VM must not run.
    _scheduler->removeAllFunctionsToBePerformedInEngineThread();
    _scheduler->unscheduleAll();
    // Downloads end and the dispatcher goes while the script engine still exists.
    jsb_end_image_downloads();
    EngineScheduler::detach();
    EventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    // The loop was given a pointer to this application, so it is stopped and destroyed before the
    // render texture and the view go.
    _mainLoop->stopMainLoop();
    _mainLoop.reset();
    // The render texture frees GL names: it goes while the view still holds the context.
    _renderTexture.reset();
    _view.reset();
    // Cleared last, so code run by the steps above can still find the instance.
    _instance = nullptr;
}

// The arguments are outputs that createView reads back to set up the view; a count of 0 passes
// false for the view's multisampling argument.
void Application::onCreateView(PixelFormat& pixelFormat, DepthFormat& depthFormat, int& multisamplingCount) {
    pixelFormat = PixelFormat::RGB565;
    depthFormat = DepthFormat::D24S8;
    multisamplingCount = 0;
}

// Stores the size and announces it; the view and the render texture are not resized here.
void Application::updateViewSize(int width, int height) {
    _viewSize = Vec2(static_cast<float>(width), static_cast<float>(height));
    EventDispatcher::dispatchResizeEvent(width, height);
}

void Application::start() { _mainLoop->scheduleFirstStart(); }

// Stops the loop before scheduling it again; the view, scripts and scheduler are left as they are.
void Application::restart() {
    _mainLoop->stopMainLoop();
    _mainLoop->scheduleFirstStart();
}

// Runs the callback and nothing more: the loop is not stopped here. The test matters because
// calling an empty std::function throws.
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
