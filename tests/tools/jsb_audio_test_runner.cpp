// A test tool, not part of the product: starts the script engine with the audio classes (and the
// canvas classes, whose objects must not pass for audio profiles), runs the named scripts, then
// drives a scheduler as the main loop does until a script calls testing.done(). Sound goes to
// OpenAL's null output, in real time.
//
//   jsb_audio_test_runner [--cycles N] FILE...
//
// Scripts see `testing`: done(), fail(message), sounds (the folder of the sound fixtures, ending
// in "/"), cycle (1-based). Before each clean-up the sounds are stopped and uncached, as the host
// does before a restart. Exit code: 0 when every file ran, done() was called in every cycle and
// nothing failed; 1 otherwise; 2 on bad usage.

#include "ScriptTestRunner.h"
#include "base/VLScheduler.h"
#include "velamo/audio/AudioEngine.h"
#include "velamo/scripting/js-bindings/auto/jsb_audioengine_auto.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "base/EngineScheduler.h"
#include "velamo/audio/SoundFixtures.h" // the tests' own folder

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

int g_cycle = 0;
int g_doneCycles = 0;

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    velamo_test::verdict::define(testing.get());
    testing->setProperty("sounds", se::Value(velamo_test::SoundFixtures::get().dir()));
    testing->setProperty("cycle", se::Value(static_cast<int32_t>(g_cycle)));
    global->setProperty("testing", se::Value(testing));
    return true;
}

bool register_canvas_gradient(se::Object* /*global*/) { return js_register_engine_CanvasGradient(__jsbObj); }

// Steps the scheduler like the main loop until done (a hang guard, not a measurement).
void pump(velamo::Scheduler* scheduler) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!velamo_test::verdict::done() && !velamo_test::verdict::failed() && std::chrono::steady_clock::now() < limit) {
        scheduler->update(1.0f / 60);
        se::ScriptEngine::getInstance()->runPendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (velamo_test::verdict::done()) {
        ++g_doneCycles;
    }
    velamo::AudioEngine::uncacheAll();
    scheduler->removeAllFunctionsToBePerformedInEngineThread();
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_audio_test_runner [--cycles N] FILE...");
    runner.acceptCycles();
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    velamo_test::SoundFixtures::get();
    auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);

    runner.readScriptsFromWorkingDirectory();
    runner.beforeEachStart([](int cycle) {
        g_cycle = cycle;
        velamo_test::verdict::resetDone();
    });
    runner.registerAtEachStart(jsb_register_global_variables);
    runner.registerAtEachStart(register_canvas_gradient);
    runner.registerAtEachStart(register_all_audioengine);
    runner.registerAtEachStart(register_testing);
    runner.runFilesWith([](const std::string& file) { return jsb_run_script(file); });
    runner.afterFilesOfEachStart([&scheduler]() { pump(scheduler.get()); });
    const bool ok = runner.runCycles();
    velamo::AudioEngine::end();
    scheduler->update(0);
    velamo::EngineScheduler::detach();
    if (g_doneCycles != runner.cycles()) {
        std::fprintf(stderr, "FAIL: testing.done() was not called in every cycle\n");
    }
    return runner.finish(ok && g_doneCycles == runner.cycles() && !velamo_test::verdict::failed());
}
