// The application in a real window on Xvfb: window events pushed into the window library's queue
// reach the scripts as the platform's events do. Real V8, real GL, frames stepped by hand on a
// virtual clock; the events are polled by the host's run-loop timer.

#include "shim/window/WindowCapture.h"

#include "ios/InProcessApp.h"
#include "ios/WindowHost.h"
#include "shim/eagl/WindowGLContext.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// Finger positions are pushed as fractions of this size and reach the scripts in points: 0.25 of
// 160 and 0.5 of 100 give 40,50. The tests' fractions are picked so that they multiply out to
// whole numbers.
constexpr int kWindowWidth = 160;
constexpr int kWindowHeight = 100;
const char* const kTitle = "velamo-window-input-test";

// The window server's own events at start-up (showing, the pointer entering) are drained so
// that each test sees only the events it pushes.
void drainServerEvents() {
    // The server sends its events in its own time, so one flush could miss late ones. Twenty
    // rounds 10 ms apart keep discarding for about 200 ms.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One application and window serve every test.
struct Host : InProcessApp {
    // Not owned: the context itself is moved into the application, and this pointer stays to give
    // the window's id and handle.
    shim::WindowGLContext* window = nullptr;
    std::unique_ptr<WindowHost> host; // goes before the application
    // Counts over all tests, as the host is shared; compare it with a value taken beforehand, not
    // with a fixed number.
    int ends = 0;
    std::string error;

    Host() : InProcessApp("velamo-window") {
        // When no context can be made, the constructor stops before an application exists and
        // leaves the reason in `error`, which SetUp prints when it finds `app` null.
        auto context = shim::WindowGLContext::create(kTitle, kWindowWidth, kWindowHeight, &error);
        if (!context) {
            return;
        }
        // Taken before the move below, which empties `context`.
        window = context.get();
        makeApplication(kWindowWidth, kWindowHeight, std::move(context));
        app->setEndCallback([this] { ++ends; });
        host = std::make_unique<WindowHost>(loop, window->windowId());
        drainServerEvents();
    }
};

// Registered during static initialisation, so it is in place before the tests run. The test
// framework takes ownership of the environment; this pointer only gives the tests access to it.
auto* const g_hosts =
    static_cast<SharedHostEnvironment<Host>*>(::testing::AddGlobalTestEnvironment(new SharedHostEnvironment<Host>));

class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
        host = &g_hosts->host();
        ASSERT_TRUE(host->app) << host->error;
        // The application outlives each test, so it is made active again here in case an earlier
        // test stopped between losing and regaining focus.
        shim::Application::shared().becomeActive();
    }

    // Runs `mainScript` as a fresh game. Only the first game needs the view laid out and the
    // application started; later ones restart the same application. The pending loop work has to
    // run before the frames count as running.
    void startGame(const std::string& mainScript) {
        host->writeScripts(mainScript, "");
        if (!host->frames->isRunning() && !host->app->getView()->isReady()) {
            host->app->getView()->layoutSubviews();
            host->app->start();
        } else {
            host->app->restart();
        }
        host->loop.runPending();
        ASSERT_TRUE(host->frames->isRunning());
    }

    // One turn of the host's event timer on the virtual clock.
    void pollEvents() {
        // The timer is due only once the virtual clock has moved by its interval, so pushed events
        // stay in the queue until a test calls this.
        host->clock->advance(WindowHost::kPollInterval);
        host->loop.runPending();
    }

    void frame() { host->frame(); }

    // SDL copies the event, so a local one will do. It returns 1 only for an event that was
    // queued: 0 means filtered and a negative value an error. A failed assertion here leaves this
    // helper, not the calling test.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // `which` names the mouse the event comes from; SDL_TOUCH_MOUSEID marks one that SDL derives
    // from a finger.
    void pushButton(uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT, uint32_t which = 0) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = host->window->windowId();
        event.button.which = which;
        event.button.button = button;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        push(event);
    }

    void pushMotion(int x, int y, uint32_t which = 0) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = host->window->windowId();
        event.motion.which = which;
        event.motion.x = x;
        event.motion.y = y;
        push(event);
    }

    // `x` and `y` run from 0 to 1 across the window. All fingers share one touch device and are
    // told apart by `finger` alone.
    void pushFinger(uint32_t type, int64_t finger, float x, float y) {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = 7;
        event.tfinger.fingerId = finger;
        event.tfinger.x = x;
        event.tfinger.y = y;
        event.tfinger.windowID = host->window->windowId();
        push(event);
    }

    // A `windowId` of 0, which SDL gives to no window, stands for the test's own window.
    void pushWindowEvent(uint8_t what, uint32_t windowId = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = windowId != 0 ? windowId : host->window->windowId();
        event.window.event = what;
        push(event);
    }

    static std::string eval(const std::string& expression) { return evalJSON(expression); }

    Host* host = nullptr;
};

TEST_F(WindowInputTest, LeftMouseButtonIsOneTouchTakingTheLowestFreeId) {
    startGame(kRecordTouchesScript);
    VLEAGLView* view = host->app->getView();
    view->touchesBegan({{0xA, 1, 1}}); // a touch from elsewhere holds id 0
    pushMotion(5, 5);                  // no button held: not a touch
    pushButton(SDL_MOUSEBUTTONDOWN, 10, 20);
    pushMotion(30, 40);
    pushButton(SDL_MOUSEBUTTONDOWN, 31, 41, SDL_BUTTON_RIGHT); // other buttons are not touches
    pushButton(SDL_MOUSEBUTTONUP, 32, 42);
    pushMotion(50, 60);
    // Polled before the other touch ends: that call goes straight to the view, so it would
    // otherwise free id 0 before the queued press asks for an id.
    pollEvents();
    view->touchesEnded({{0xA, 1, 1}});
    pushButton(SDL_MOUSEBUTTONDOWN, 159, 99); // id 0 is free again
    pushButton(SDL_MOUSEBUTTONUP, 159, 99);
    pollEvents();
    EXPECT_EQ(eval("seen"), R"(["onTouchStart:0@1,1","onTouchStart:1@10,20","onTouchMove:1@30,40",)"
                            R"("onTouchEnd:1@32,42","onTouchEnd:0@1,1",)"
                            R"("onTouchStart:0@159,99","onTouchEnd:0@159,99"])");
}

TEST_F(WindowInputTest, FingersAreTouchesOfTheirOwnAndTheirMouseEchoIsIgnored) {
    startGame(kRecordTouchesScript);
    pushFinger(SDL_FINGERDOWN, 100, 0.25F, 0.5F);
    pushButton(SDL_MOUSEBUTTONDOWN, 40, 50, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    pushFinger(SDL_FINGERDOWN, 200, 0.5F, 0.75F);
    pushFinger(SDL_FINGERMOTION, 100, 0.125F, 0.25F);
    pushMotion(20, 25, SDL_TOUCH_MOUSEID);
    pushFinger(SDL_FINGERUP, 100, 0.125F, 0.25F);
    pushFinger(SDL_FINGERMOTION, 100, 0.5F, 0.5F); // lifted: no longer reported
    pushFinger(SDL_FINGERUP, 200, 0.5F, 0.75F);
    pushButton(SDL_MOUSEBUTTONUP, 20, 25, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    pollEvents();
    EXPECT_EQ(eval("seen"), R"(["onTouchStart:0@40,50","onTouchStart:1@80,75","onTouchMove:0@20,25",)"
                            R"("onTouchEnd:0@20,25","onTouchEnd:1@80,75"])");
}

TEST_F(WindowInputTest, LosingFocusCancelsTouchesAndPausesTheGameUntilFocusReturns) {
    startGame(std::string(kRecordTouchesScript) +
              "var ticks = 0; function gameTick() { ticks++; }\n"
              "jsb.onPause = function() { seen.push('pause ' + ticks); };\n"
              "jsb.onResume = function() { seen.push('resume ' + ticks); };\n");
    frame();
    pushButton(SDL_MOUSEBUTTONDOWN, 10, 20);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, host->window->windowId() + 1); // another window's
    pushFinger(SDL_FINGERDOWN, 1, 0.5F, 0.5F);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // The pause has to be delivered before the two frames below, which then must not tick.
    pollEvents();
    frame();
    frame();
    pushButton(SDL_MOUSEBUTTONUP, 10, 20); // its touch was cancelled already
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    pollEvents();
    frame();
    EXPECT_EQ(eval("seen"), R"(["onTouchStart:0@10,20","onTouchStart:1@80,50","onTouchCancel:0@10,20 1@80,50",)"
                            R"("pause 1","resume 1"])");
    // One tick before the pause, none from the two frames during it, one after the resume.
    EXPECT_EQ(eval("ticks"), "2");
}

TEST_F(WindowInputTest, ClosingTheWindowEndsTheApplication) {
    startGame("");
    const int before = host->ends;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    pollEvents();
    EXPECT_EQ(host->ends, before + 1);
}

TEST_F(WindowInputTest, ResizingTheWindowLaysTheViewOutAgainAndTellsScripts) {
    startGame(std::string(kRecordTouchesScript) +
              "jsb.onResize = function(e) { seen.push(e.width + 'x' + e.height); };\n"
              "function gameTick() { __gl.clearColor(0, 0.5, 1, 1); __gl.clear(0x4000); }\n");
    SDL_SetWindowSize(host->window->window(), 120, 90);
    // The server resizes in real time, which the virtual clock can't hurry, so this waits up to 50
    // × 10 ms and polls each time until the new width has arrived.
    for (int i = 0; i < 50 && host->app->getView()->getContext()->width() != 120; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollEvents();
    }
    EXPECT_EQ(host->app->getView()->getContext()->width(), 120);
    EXPECT_EQ(host->app->getView()->getContext()->height(), 90);
    // Touches map onto the new size.
    pushButton(SDL_MOUSEBUTTONDOWN, 119, 89);
    pushButton(SDL_MOUSEBUTTONUP, 119, 89);
    pollEvents();
    EXPECT_EQ(eval("seen"), R"(["120x90","onTouchStart:0@119,89","onTouchEnd:0@119,89"])");
    // Draws at the new size first, so that the context's pixels and the window's show the same
    // picture; the capture has three bytes a pixel, hence the dropped alpha.
    frame();
    const std::vector<uint8_t> frameRGBA = host->app->getView()->getContext()->readPixels();
    EXPECT_EQ(window_test::capture(kTitle), window_test::dropAlpha(frameRGBA.data(), 120 * 90));
    // The window is shared, so its size is put back: at a width of 120, a finger at 0.25 would
    // land on 30 instead of 40 in another test.
    SDL_SetWindowSize(host->window->window(), kWindowWidth, kWindowHeight);
    for (int i = 0; i < 50 && host->app->getView()->getContext()->width() != kWindowWidth; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollEvents();
    }
}

} // namespace
