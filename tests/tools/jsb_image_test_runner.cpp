// A test tool, not part of the product: starts the script engine with the global registration over
// a bundle directory, runs the named scripts, then drives a scheduler (as the main loop does) until a
// script calls testing.done() or nothing can arrive any more.
//
//   jsb_image_test_runner --bundle DIR --writable DIR FILE...
//
// Scripts see `testing`: done(), fail(message), readBytes(path) (a Uint8Array, null when missing),
// fullPath(path) (resolved in the bundle),
// decodeWithConvert(path) (ImageMagick's RGBA pixels of a file, null on failure), restarts.
// A __restartVM runs every file again in a new VM (at most 3 restarts).
// `__gl` is the WebGL binding over a headless ES 2.0 context whose main framebuffer (64x64) is bound at
// every engine start, so scripts can upload what loadImage gives them and read it back.
// Exit code: 0 when every file ran, done() was called in the last VM and nothing failed; 1 otherwise.

#include "HeadlessScreen.h"
#include "ScriptTestRunner.h"
#include "base/VLConfiguration.h"
#include "base/VLScheduler.h"
#include "platform/FileUtils.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"
#include "velamo/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "support/AttachedScheduler.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_restarts = 0;
const velamo_test::HeadlessScreen* g_screen = nullptr;

void setBytes(se::State& s, const std::string& bytes) {
    se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, bytes.data(), bytes.size()));
    s.rval().setObject(array);
}

bool js_testing_readBytes(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    velamo::FileUtils* fu = velamo::FileUtils::getInstance();
    const std::string full = fu->fullPathForFilename(s.args()[0].toString());
    if (full.empty() || !fu->isFileExist(full)) {
        s.rval().setNull();
        return true;
    }
    setBytes(s, fu->getStringFromFile(full));
    return true;
}
SE_FUNC_ENTRY(js_testing_readBytes)

bool js_testing_fullPath(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    s.rval().setString(velamo::FileUtils::getInstance()->fullPathForFilename(s.args()[0].toString()));
    return true;
}
SE_FUNC_ENTRY(js_testing_fullPath)

struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

bool js_testing_decodeWithConvert(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    const std::string command = "convert '" + s.args()[0].toString() + "' -depth 8 rgba:- 2>/dev/null";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::string bytes;
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        bytes.append(buffer, n);
    }
    if (bytes.empty()) {
        s.rval().setNull();
    } else {
        setBytes(s, bytes);
    }
    return true;
}
SE_FUNC_ENTRY(js_testing_decodeWithConvert)

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    velamo_test::verdict::define(testing.get());
    testing->defineFunction("readBytes", js_testing_readBytesRegistry);
    testing->defineFunction("decodeWithConvert", js_testing_decodeWithConvertRegistry);
    testing->defineFunction("fullPath", js_testing_fullPathRegistry);
    testing->setProperty("restarts", se::Value(static_cast<int32_t>(g_restarts)));
    testing->setProperty("writable", se::Value(velamo::FileUtils::getInstance()->getWritablePath()));
    global->setProperty("testing", se::Value(testing));
    return true;
}

// Updates the scheduler like the main loop until done, a restart, or a quiet spell after the last
// script ran (a hang guard, not a measurement).
void pump(velamo::Scheduler* scheduler, const velamo_test::ScriptTestRunner& runner) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!velamo_test::verdict::done() && !runner.restartRequested() && std::chrono::steady_clock::now() < limit) {
        scheduler->update(1.0f / 60);
        se::ScriptEngine::getInstance()->runPendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void prepareStart(int start) {
    g_restarts = start - 1;
    velamo_test::verdict::resetDone();
    g_screen->prepareStart();
    jsb_init_file_operation_delegate();
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_image_test_runner --bundle DIR --writable DIR FILE...");
    std::string bundle, writable;
    runner.requireOption("--bundle", &bundle);
    runner.requireOption("--writable", &writable);
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    shim::Bundle::setMainBundlePath(bundle);
    shim::setDocumentsDirectory(writable);
    const std::unique_ptr<velamo_test::HeadlessScreen> screen = velamo_test::HeadlessScreen::create(64, 64);
    if (!screen) {
        return 2;
    }
    g_screen = screen.get();
    // The probe is made on the main thread, with the context current, before any decoding thread reads it.
    velamo::Configuration::getInstance();
    velamo::Scheduler scheduler;
    velamo_test::attachScheduler(scheduler);
    jsb_set_application_actions([&runner]() { runner.requestRestart(); }, []() {});

    runner.beforeEachStart(prepareStart);
    runner.registerAtEachStart(jsb_register_global_variables);
    runner.registerAtEachStart(JSB_register_opengl);
    runner.registerAtEachStart(register_testing);
    runner.runFilesWith([](const std::string& file) { return jsb_run_script(file); });
    runner.runPendingTasksAfterEachFile();
    runner.afterFilesOfEachStart([&scheduler, &runner]() { pump(&scheduler, runner); });
    const bool ok = runner.runWithRestarts(3);
    // Completions of the last VM still queued find no callback; run them so nothing is left behind.
    scheduler.update(0);
    const int exitCode = runner.finish(ok && velamo_test::verdict::done() && !velamo_test::verdict::failed());
    jsb_end_image_downloads();
    velamo::EngineScheduler::detach();
    if (!velamo_test::verdict::done()) {
        std::fprintf(stderr, "FAIL: testing.done() was not called\n");
    }
    return exitCode;
}
