// A test tool, not part of the product: starts the script engine with the WebSocket and SocketIO
// classes, runs the named scripts, then drives a scheduler (as the main loop does) until a script
// calls testing.done() or a hang guard ends the run; then cleans the engine up.
//
//   jsb_network_test_runner FILE...
//
// Scripts see `jsb` (a plain object; scripts add registerNativeRef and the like) and `testing`:
// done(), fail(message), server(folder, args...) (starts the node peer tests/servers/<folder> on
// 127.0.0.1 and answers its port; it stops when the run ends), fixture(path) (a path under
// tests/fixtures), gc() (a full garbage collection) and after(ms, callback).
// Exit code: 0 when every file ran, done() was called and nothing failed; 1 otherwise.

#include "ScriptTestRunner.h"
#include "velamo/base/VLAutoreleasePool.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/network/HttpClient.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_socketio.h"
#include "velamo/scripting/js-bindings/manual/jsb_websocket.h"
#include "velamo/network/websocket/PeerServer.h"
#include "shim/foundation/Bundle.h"
#include "base/EngineScheduler.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace verdict = velamo_test::verdict;

std::vector<std::unique_ptr<velamo_test::PeerServer>> g_servers;

bool js_testing_server(se::State& s) {
    if (s.args().empty() || !s.args()[0].isString()) {
        return false;
    }
    std::vector<std::string> args;
    for (size_t i = 1; i < s.args().size(); ++i) {
        args.push_back(s.args()[i].toStringForce());
    }
    g_servers.push_back(std::make_unique<velamo_test::PeerServer>(s.args()[0].toString(), args));
    s.rval().setInt32(g_servers.back()->port());
    return true;
}
SE_FUNC_ENTRY(js_testing_server)

bool js_testing_fixture(se::State& s) {
    if (s.args().size() != 1 || !s.args()[0].isString()) {
        return false;
    }
    s.rval().setString(velamo_test::fixturePath(s.args()[0].toString()));
    return true;
}
SE_FUNC_ENTRY(js_testing_fixture)

bool js_testing_gc(se::State&) {
    se::ScriptEngine::getInstance()->garbageCollect();
    return true;
}
SE_FUNC_ENTRY(js_testing_gc)

velamo::Scheduler* g_scheduler = nullptr;
int g_timers = 0;

// after(ms, callback): calls the callback once, from a scheduler update, after about ms.
bool js_testing_after(se::State& s) {
    if (s.args().size() != 2 || !s.args()[0].isNumber() || !s.args()[1].isObject()) {
        return false;
    }
    auto callback = std::make_shared<se::Value>(s.args()[1]); // rooted while it waits
    g_scheduler->schedule(
        [callback](float) {
            se::AutoHandleScope scope;
            callback->toObject()->call(se::ValueArray{}, nullptr);
        },
        callback.get(), static_cast<float>(s.args()[0].toNumber() / 1000.0), 0, 0.0f, false,
        "after" + std::to_string(++g_timers));
    return true;
}
SE_FUNC_ENTRY(js_testing_after)

bool register_testing(se::Object* global) {
    se::HandleObject jsb(se::Object::createPlainObject());
    global->setProperty("jsb", se::Value(jsb));
    se::HandleObject testing(se::Object::createPlainObject());
    verdict::define(testing.get());
    testing->defineFunction("server", js_testing_serverRegistry);
    testing->defineFunction("fixture", js_testing_fixtureRegistry);
    testing->defineFunction("gc", js_testing_gcRegistry);
    testing->defineFunction("after", js_testing_afterRegistry);
    global->setProperty("testing", se::Value(testing));
    return true;
}

// Updates the scheduler like the main loop until done, clearing the autorelease pool each frame,
// or until a hang guard.
void pump(velamo::Scheduler* scheduler) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!verdict::done() && !verdict::failed() && std::chrono::steady_clock::now() < limit) {
        scheduler->update(1.0f / 60);
        se::ScriptEngine::getInstance()->runPendingTasks();
        velamo::PoolManager::getInstance()->getCurrentPool()->clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("jsb_network_test_runner FILE...");
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    // CA names resolve in the bundle as in the program: "ca.pem" is the test CA's ca.der.
    shim::Bundle::setMainBundlePath(velamo_test::fixturePath("network/tls/"));
    auto scheduler = std::make_shared<velamo::Scheduler>();
    g_scheduler = scheduler.get();
    velamo::EngineScheduler::attach(scheduler);
    runner.readScriptsFromWorkingDirectory();
    runner.beforeEachStart([](int) { verdict::resetDone(); });
    runner.registerAtEachStart(register_testing);
    runner.registerAtEachStart(register_all_websocket);
    runner.registerAtEachStart(register_all_socketio);
    runner.runPendingTasksAfterEachFile();
    runner.afterFilesOfEachStart([&scheduler]() { pump(scheduler.get()); });
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] {
        se::ScriptEngine::getInstance()->garbageCollect();
        velamo::PoolManager::getInstance()->getCurrentPool()->clear();
    });
    se::ScriptEngine::getInstance()->addAfterCleanupHook(
        [] { velamo::PoolManager::getInstance()->getCurrentPool()->clear(); });
    const bool ok = runner.runCycle();
    // Connections the scripts left open were closed by the cleanup: their last notifications come
    // now, to a VM that is gone, and must free what they hold without touching it.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < quiet) {
        scheduler->update(1.0f / 60);
        velamo::PoolManager::getInstance()->getCurrentPool()->clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    velamo::EngineScheduler::detach();
    const int exitCode = runner.finish(ok && verdict::done() && !verdict::failed());
    g_servers.clear();
    if (!verdict::done()) {
        std::fprintf(stderr, "FAIL: testing.done() was not called\n");
    }
    return exitCode;
}
