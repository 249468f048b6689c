// The application in process with the program's own frame source on the real clock: what the
// scheduler sees when nobody steps it by hand.

#include "ios/InProcessApp.h"
#include "velamo/platform/ios/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(RealClockApp, QuarterSecondTimerFiresFourTimesInASecondOfAnIdleGame) {
    InProcessApp host("velamo-realclock", InProcessApp::Clocking::Real);
    host.makeApplication(40, 30);
    host.writeScripts("function gameTick() {}", "");
    shim::Application::shared().becomeActive();
    host.app->start();
    host.loop.runPending();
    host.app->getView()->layoutSubviews();
    host.loop.runPending();
    ASSERT_TRUE(host.app->getMainLoop().isRunning());

    int fired = 0;
    host.app->getScheduler()->schedule([&](float) { ++fired; }, &host, 0.25F, false, "quarter");
    host.loop.addTimer(std::chrono::seconds(1), [&] { host.loop.quit(); });
    host.loop.run();
    host.app->getScheduler()->unscheduleAllForTarget(&host);
    EXPECT_GE(fired, 3);
    EXPECT_LE(fired, 5);
}

} // namespace
