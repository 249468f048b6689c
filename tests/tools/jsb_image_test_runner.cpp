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
// Exit code: 0 when every file ran, done() was called in the last VM and nothing failed; 1 otherwise.

#include "base/VLConfiguration.h"
#include "base/VLScheduler.h"
#include "platform/VLFileUtils.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_restarts = 0;
bool g_restartRequested = false;
bool g_done = false;
bool g_failed = false;

bool js_testing_done(se::State&) {
    g_done = true;
    return true;
}
SE_FUNC_ENTRY(js_testing_done)

bool js_testing_fail(se::State& s) {
    std::fprintf(stderr, "FAIL: %s\n", s.args().empty() ? "" : s.args()[0].toStringForce().c_str());
    g_failed = true;
    return true;
}
SE_FUNC_ENTRY(js_testing_fail)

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
    testing->defineFunction("done", js_testing_doneRegistry);
    testing->defineFunction("fail", js_testing_failRegistry);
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
void pump(velamo::Scheduler* scheduler) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_done && !g_restartRequested && std::chrono::steady_clock::now() < limit) {
        scheduler->update(1.0f / 60);
        se::ScriptEngine::getInstance()->runPendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool runCycle(const std::vector<std::string>& files, velamo::Scheduler* scheduler) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    g_done = false;
    jsb_init_file_operation_delegate();
    engine->addBeforeInitHook([]() { JSBClassType::init(); });
    engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
    engine->addRegisterCallback(jsb_register_global_variables);
    engine->addRegisterCallback(register_testing);
    engine->start();
    bool ok = true;
    for (const std::string& file : files) {
        ok = jsb_run_script(file) && ok;
        engine->runPendingTasks();
    }
    pump(scheduler);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string bundle, writable;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bundle" && i + 1 < argc) {
            bundle = argv[++i];
        } else if (arg == "--writable" && i + 1 < argc) {
            writable = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (bundle.empty() || writable.empty() || files.empty()) {
        std::fprintf(stderr, "usage: jsb_image_test_runner --bundle DIR --writable DIR FILE...\n");
        return 2;
    }
    shim::Bundle::setMainBundlePath(bundle);
    shim::setDocumentsDirectory(writable);
    // The probe is made on the main thread before any decoding thread reads it.
    velamo::Configuration::getInstance();
    velamo::Scheduler scheduler;
    jsb_set_image_scheduler(&scheduler);
    jsb_set_application_actions([]() { g_restartRequested = true; }, []() {});

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    bool ok = runCycle(files, &scheduler);
    while (g_restartRequested && g_restarts < 3) {
        g_restartRequested = false;
        ++g_restarts;
        engine->cleanup();
        ok = runCycle(files, &scheduler) && ok;
    }
    engine->cleanup();
    // Completions of the last VM still queued find no callback; run them so nothing is left behind.
    scheduler.update(0);
    se::ScriptEngine::destroyInstance();
    jsb_set_image_scheduler(nullptr);
    if (!g_done) {
        std::fprintf(stderr, "FAIL: testing.done() was not called\n");
    }
    return ok && g_done && !g_failed ? 0 : 1;
}
