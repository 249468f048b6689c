/*
 * Runs jsb.loadImage from real scripts and checks that each callback arrives once, with pixels of
 * the right size, and that callbacks from before an engine restart never reach the new one. The
 * scripts count their callbacks in global variables; the main thread updates the scheduler and
 * polls those counters until the expected number is reached. The engine, the scheduler and the
 * image downloads are shared state, so set-up and tear-down order matters.
 */
#include "base/VLConfiguration.h"
#include "base/VLScheduler.h"
#include "shim/foundation/Bundle.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"
#include "support/AttachedScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Loads decode on the pool's threads while the main thread updates the scheduler, as the main loop does.
class ImageLoaderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* fixtures = std::getenv("VELAMO_FIXTURES");
        ASSERT_NE(fixtures, nullptr);
        shim::Bundle::setMainBundlePath(std::string(fixtures) + "/image");
        // Called only for its effect: the configuration is set up on the main thread before any
        // load starts.
        velamo::Configuration::getInstance();
        velamo_test::attachScheduler(scheduler);
        start();
    }

    void TearDown() override {
        // The engine goes first, so the update that follows delivers leftover results with no
        // script to call. The scheduler is detached last, after the downloads have ended.
        se::ScriptEngine::getInstance()->cleanup();
        scheduler.update(0);
        jsb_end_image_downloads();
        velamo::EngineScheduler::detach();
    }

    // Registers the hooks and bindings anew on each call, which lets a test call it again after
    // cleanup().
    void start() {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        engine->addRegisterCallback(jsb_register_global_variables);
        ASSERT_TRUE(engine->start());
    }

    void eval(const std::string& source) {
        se::AutoHandleScope scope;
        EXPECT_TRUE(se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, nullptr, "test.js")) << source;
    }

    int32_t globalNumber(const char* name) {
        se::AutoHandleScope scope;
        se::Value value;
        se::ScriptEngine::getInstance()->getGlobalObject()->getProperty(name, &value);
        // A missing or non-numeric global reads as -1, which is below any expected count, so
        // pumpUntil keeps waiting.
        return value.isNumber() ? value.toInt32() : -1;
    }

    // Updates until the script's counter reaches `expected` (a hang guard bounds the wait).
    void pumpUntil(const char* counter, int32_t expected) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Running out of time is not reported here; the caller's check of the counter fails
        // instead.
        while (globalNumber(counter) < expected && std::chrono::steady_clock::now() < limit) {
            scheduler.update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    velamo::Scheduler scheduler;
};

TEST_F(ImageLoaderThreadTest, ManyLoadsEachCallBackOnceOnTheMainThread) {
    // Every third load is the JPEG, so 40 JPEG and 80 PNG decodes compete for the pool.
    eval("var called = 0, bad = 0;"
         "for (var i = 0; i < 120; ++i) {"
         "  jsb.loadImage(i % 3 ? 'png/rgba8_interlaced.png' : 'jpeg/s420.jpg', function (info) {"
         "    ++called; if (!info || info.data.length !== info.width * info.height * 4) ++bad; });"
         "}");
    pumpUntil("called", 120);
    EXPECT_EQ(globalNumber("called"), 120);
    EXPECT_EQ(globalNumber("bad"), 0);
}

TEST_F(ImageLoaderThreadTest, RestartWithLoadsInFlightDropsTheirCallbacks) {
    eval("var called = 0; for (var i = 0; i < 60; ++i) jsb.loadImage('png/rgb16.png', function () { ++called; });");
    // Nothing has updated the scheduler yet, so the 60 loads are still undelivered when their
    // engine goes away.
    se::ScriptEngine::getInstance()->cleanup();
    start();
    eval("var called = 0; jsb.loadImage('png/grey8.png', function () { ++called; });");
    pumpUntil("called", 1);
    // Gives a stale callback one more chance to arrive, which would push the counter past 1.
    scheduler.update(0);
    EXPECT_EQ(globalNumber("called"), 1);
}

} // namespace
