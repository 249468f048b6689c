// Drives the real application in process: real V8 and real GL (headless Mesa), with frames
// stepped by hand on a virtual clock, touches injected at the GL view and platform events raised
// through the shared application object.

#include "ios/InProcessApp.h"
#include "velamo/platform/ios/MainLoop.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::milliseconds;

constexpr int kWidth = 40;
constexpr int kHeight = 30;

struct Host : InProcessApp {
    bool started = false;

    Host() : InProcessApp("velamo-app") { makeApplication(kWidth, kHeight); }
};

auto* const g_hosts =
    static_cast<SharedHostEnvironment<Host>*>(::testing::AddGlobalTestEnvironment(new SharedHostEnvironment<Host>));

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = &g_hosts->host();
        shim::Application::shared().becomeActive();
        shim::Application::shared().changeOrientation(shim::DeviceOrientation::Portrait);
    }

    // Writes the start scripts and (re)starts the VM as the program does, up to running frames.
    void startGame(const std::string& mainScript, const std::string& nativeScript = "") {
        host->writeScripts(mainScript, nativeScript);
        if (host->started) {
            host->app->restart();
        } else {
            host->app->start();
            host->started = true;
            host->loop.runPending(); // the view is not laid out yet: the start waits
            ASSERT_FALSE(host->frames->isRunning());
            host->app->getView()->layoutSubviews();
        }
        host->loop.runPending();
        ASSERT_TRUE(host->frames->isRunning());
    }

    void frame(int ms = 16) { host->frame(milliseconds(ms)); }

    static std::string eval(const std::string& expression) { return evalJSON(expression); }

    Host* host = nullptr;
};

TEST_F(ApplicationTest, GameTickGetsMillisecondsSinceTheVMStartedOnTheRunLoopClock) {
    startGame("var ticks = []; function gameTick(ms) { ticks.push(ms); }");
    frame(16);
    frame(17);
    host->clock->advance(milliseconds(250)); // waiting for the display is not a frame
    frame(1);
    EXPECT_EQ(eval("ticks"), "[16,33,284]");
    // Restarting takes the start time anew.
    startGame("var ticks = []; function gameTick(ms) { ticks.push(ms); }");
    frame(5);
    EXPECT_EQ(eval("ticks"), "[5]");
}

TEST_F(ApplicationTest, InactiveApplicationRunsNoFramesAndScriptsHearPauseAndResume) {
    startGame("var log = []; function gameTick() { log.push('tick'); }\n"
              "jsb.onPause = function() { log.push('pause'); };\n"
              "jsb.onResume = function() { log.push('resume'); };\n"
              "var timerRuns = 0;");
    int nativePauses = 0;
    int nativeResumes = 0;
    const uint32_t pauseId =
        velamo::EventDispatcher::addCustomEventListener("event_on_pause", [&](const velamo::CustomEvent&) { ++nativePauses; });
    const uint32_t resumeId = velamo::EventDispatcher::addCustomEventListener(
        "event_on_resume", [&](const velamo::CustomEvent&) { ++nativeResumes; });
    int timerRuns = 0;
    host->app->getScheduler()->schedule([&](float) { ++timerRuns; }, this, 0.0F, false, "count");
    frame();
    frame();
    const int runsWhileActive = timerRuns;
    shim::Application::shared().resignActive();
    frame();
    frame();
    EXPECT_EQ(timerRuns, runsWhileActive);
    shim::Application::shared().becomeActive();
    frame();
    EXPECT_EQ(eval("log"), R"(["tick","tick","pause","resume","tick"])");
    EXPECT_EQ(timerRuns, runsWhileActive + 1);
    EXPECT_EQ(nativePauses, 1);
    EXPECT_EQ(nativeResumes, 1);
    host->app->getScheduler()->unscheduleAll();
    velamo::EventDispatcher::removeCustomEventListener("event_on_pause", pauseId);
    velamo::EventDispatcher::removeCustomEventListener("event_on_resume", resumeId);
}

TEST_F(ApplicationTest, TouchesAtTheViewReachScriptsWithLowestFreeIds) {
    startGame(kRecordTouchesScript);
    VLEAGLView* view = host->app->getView();
    view->touchesBegan({{0xA, 1.5, 2}, {0xB, 3, 4}});
    view->touchesEnded({{0xA, 1.5, 2}});
    view->touchesBegan({{0xC, 5, 6}});
    view->touchesMoved({{0xB, 7, 8}, {0xC, 9, 10}});
    view->touchesCancelled({{0xB, 7, 8}, {0xC, 9, 10}});
    view->touchesMoved({{0xC, 1, 1}}); // released: no longer reported
    EXPECT_EQ(eval("seen"), R"(["onTouchStart:0@1.5,2 1@3,4","onTouchEnd:0@1.5,2","onTouchStart:0@5,6",)"
                            R"("onTouchMove:1@7,8 0@9,10","onTouchCancel:1@7,8 0@9,10"])");
}

TEST_F(ApplicationTest, OrientationChangesTurnTheViewAndReachScripts) {
    startGame("var seen = [];\n"
              "jsb.onOrientationChanged = function(e) { seen.push('rot ' + e.rotation); };\n"
              "jsb.onResize = function(e) { seen.push(e.width + 'x' + e.height); };");
    auto& platform = shim::Application::shared();
    platform.changeOrientation(shim::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(host->app->getView()->getContext()->width(), kHeight);
    EXPECT_EQ(host->app->getView()->getContext()->height(), kWidth);
    platform.changeOrientation(shim::DeviceOrientation::LandscapeLeft);
    platform.changeOrientation(shim::DeviceOrientation::FaceUp);
    platform.changeOrientation(shim::DeviceOrientation::LandscapeRight);
    platform.changeOrientation(shim::DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(eval("seen"), R"(["rot 1","30x40","30x40","rot 0","40x30","rot 3","30x40","rot 2","40x30"])");
    EXPECT_EQ(host->app->getView()->getContext()->width(), kWidth);
}

TEST_F(ApplicationTest, RestartDropsTimersAndPostsOfTheOldVMIncludingThoseMadeDuringCleanup) {
    startGame("function gameTick() {}");
    auto scheduler = host->app->getScheduler();
    int stale = 0;
    scheduler->schedule([&](float) { ++stale; }, this, 0.0F, false, "old timer");
    scheduler->performFunctionInEngineThread([&] { ++stale; });
    // Worker pools stopped by cleanup post their last results while the old VM goes away.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([&] {
        scheduler->performFunctionInEngineThread([&] { ++stale; });
        scheduler->schedule([&](float) { ++stale; }, this, 0.0F, false, "timer from cleanup");
    });
    se::ScriptEngine::getInstance()->addAfterCleanupHook([&] { scheduler->performFunctionInEngineThread([&] { ++stale; }); });
    startGame("var ticks = 0; function gameTick() { ticks++; }");
    int fresh = 0;
    scheduler->performFunctionInEngineThread([&] { ++fresh; });
    frame();
    frame();
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(eval("ticks"), "2");
}

// The scheduler steps by the time between frame starts: not by a frame's own work time, not by
// a stall beyond a quarter second, and not by time spent inactive or starting the VM.
TEST_F(ApplicationTest, SchedulerStepsByTheTimeBetweenFrameStartsBounded) {
    startGame("function gameTick() {}");
    auto scheduler = host->app->getScheduler();
    int fired = 0;
    scheduler->schedule([&](float) { ++fired; }, this, 0.25F, false, "quarter");
    frame(16); // the first frame of a VM steps by nothing
    for (int i = 0; i < 45; ++i) {
        frame(20); // 0.9 s
    }
    EXPECT_EQ(fired, 3);
    frame(5000); // a stall owes a quarter second at most: one fire, not twenty
    EXPECT_EQ(fired, 4);
    shim::Application::shared().resignActive();
    host->clock->advance(milliseconds(3000));
    shim::Application::shared().becomeActive();
    frame(16);
    EXPECT_EQ(fired, 4);
    for (int i = 0; i < 13; ++i) {
        frame(20); // 0.26 s
    }
    EXPECT_EQ(fired, 5);
    scheduler->unscheduleAllForTarget(this);
}

TEST_F(ApplicationTest, FrameRatesOfZeroOrLessAreRefused) {
    startGame("");
    EXPECT_TRUE(host->app->setPreferredFramesPerSecond(30));
    EXPECT_FALSE(host->app->setPreferredFramesPerSecond(0));
    EXPECT_FALSE(host->app->setPreferredFramesPerSecond(-5));
    EXPECT_EQ(host->frames->preferredFramesPerSecond(), 30);
    EXPECT_TRUE(host->app->setPreferredFramesPerSecond(60));
}

} // namespace
