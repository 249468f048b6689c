/*
 * Drives the script engine through start, evaluation and cleanup, and checks what a caller can
 * observe: return values, the order of hooks and callbacks, log text and the calls made to a
 * debugger. The lifecycle tests begin with a stopped engine and start it themselves, while the
 * evaluation tests rely on EngineTest to have one running. All of them share the single engine
 * from getInstance(), which is why tests that install exception callbacks capturing their own
 * locals remove them before returning.
 */
#include "EngineFixture.h"

#include "velamo/scripting/js-bindings/jswrapper/v8/ScriptDebugger.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// Register callbacks receive nothing but the object to register on, so they record their calls in
// this global. The lifecycle fixture empties it before each test.
std::vector<std::string> gCalls;

bool recordFirst(se::Object*) {
    gCalls.push_back("first");
    return true;
}
// Returning false is what makes start() give up on the callbacks after this one. The function
// stays outside the anonymous namespace because the failure report is expected to print its name
// as failingRegistration(se::Object*), with no namespace in front.
bool failingRegistration(se::Object*) {
    gCalls.push_back("failing");
    return false;
}
bool recordLast(se::Object*) {
    gCalls.push_back("last");
    return true;
}

namespace {

// A bare engine: each test drives start and cleanup itself.
class ScriptEngineLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        // An earlier test may have left the engine running. On a stopped engine this call does
        // nothing, so it needs no check first.
        engine->cleanup();
        gCalls.clear();
    }
    void TearDown() override { engine->cleanup(); }

    se::ScriptEngine* engine = nullptr;
};

TEST_F(ScriptEngineLifecycle, StartWithoutRegisterCallbacksBuildsAMachineAndReturnsFalse) {
    // A false result does not mean that there is no machine: here it only reflects the empty
    // callback list. isValid() is what tells whether scripts can run.
    EXPECT_FALSE(engine->start());
    EXPECT_TRUE(engine->isValid());
    se::Value result;
    EXPECT_TRUE(engine->evalString("typeof window.scriptEngineType", -1, &result));
    EXPECT_EQ(result.toString(), "string");
}

TEST_F(ScriptEngineLifecycle, RegisterCallbacksRunInOrderAndAFailureStopsAndIsLogged) {
    engine->addRegisterCallback(recordFirst);
    engine->addRegisterCallback(failingRegistration);
    engine->addRegisterCallback(recordLast);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->start());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "failing"}));
    // The caret requires the report to be the first thing on stderr, and the source line is
    // matched as digits so that edits to the engine do not break the test. Callback 2 of 3 fails,
    // which leaves 3 - 2 = 1 uncalled.
    EXPECT_THAT(err, ContainsRegex("^\\[ERROR\\] \\(velamo/scripting/js-bindings/jswrapper/v8/ScriptEngine\\.cpp, "
                                   "[0-9]+\\): Register callback 2 of 3 \\(failingRegistration\\(se::Object\\*\\)\\) "
                                   "failed; the 1 after it were not called\n"));
    // If recordLast were still queued after the failure, it would run in this second start and
    // show up in gCalls. The second false comes from having no callbacks at all.
    engine->cleanup();
    gCalls.clear();
    EXPECT_FALSE(engine->start()) << "the queue was emptied by the failed start";
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(ScriptEngineLifecycle, HooksRunOnceAtTheirMomentsInQueuingOrder) {
    std::vector<std::string> seen;
    // Runs before the machine is built, hence valid=0: a hook at this moment cannot evaluate
    // scripts.
    engine->addBeforeInitHook([&]() { seen.push_back("init1 valid=" + std::to_string(engine->isValid())); });
    engine->addBeforeInitHook([&]() { seen.push_back("init2"); });
    // The machine must still evaluate scripts here although isInCleanup() is already true, so that
    // flag alone does not tell a hook that the engine is unusable.
    engine->addBeforeCleanupHook([&]() {
        se::Value v;
        seen.push_back("beforeCleanup usable=" + std::to_string(engine->evalString("1", -1, &v)) +
                       " inCleanup=" + std::to_string(engine->isInCleanup()));
    });
    // By now the machine is gone, but the cleanup still counts as in progress: isInCleanup() turns
    // false only after these hooks have run.
    engine->addAfterCleanupHook([&]() {
        seen.push_back("afterCleanup valid=" + std::to_string(engine->isValid()) +
                       " inCleanup=" + std::to_string(engine->isInCleanup()));
    });
    engine->start();
    engine->cleanup();
    EXPECT_EQ(seen, (std::vector<std::string>{"init1 valid=0", "init2", "beforeCleanup usable=1 inCleanup=1",
                                              "afterCleanup valid=0 inCleanup=1"}));
    // A second full cycle without queuing anything shows whether a hook stayed in its list. The
    // hooks refer to locals of this test, so one that stayed would also run after those are gone.
    seen.clear();
    engine->start();
    engine->cleanup();
    EXPECT_TRUE(seen.empty()) << "each list ran once and was emptied";
}

TEST_F(ScriptEngineLifecycle, CleanupOfAStoppedEngineDoesNothing) {
    engine->start();
    engine->cleanup();
    bool ran = false;
    // Queued while no machine exists. The cleanup below must neither run the hook nor drop it, and
    // must not print anything either.
    engine->addBeforeCleanupHook([&]() { ran = true; });
    ::testing::internal::CaptureStdout();
    engine->cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(ran) << "the hook waits for the next machine";
    // Uses up the hook before the test returns, as it holds a reference to a local.
    engine->start();
    engine->cleanup();
    EXPECT_TRUE(ran);
}

TEST_F(ScriptEngineLifecycle, StartOnARunningEngineCleansUpFirstAndDropsQueuedCallbacks) {
    engine->start();
    bool afterCleanup = false;
    engine->addAfterCleanupHook([&]() { afterCleanup = true; });
    // Queued for a start that first has to clean up the running machine. That cleanup empties the
    // queue, so the callback is not called and start() returns false as it does with no callbacks.
    engine->addRegisterCallback(recordFirst);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(engine->start());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(afterCleanup);
    EXPECT_TRUE(gCalls.empty());
    // Both texts go to stdout, so their positions give the order of the two phases. If the cleanup
    // line were absent, find() would return npos, the largest value, and the comparison would
    // fail.
    EXPECT_LT(out.find("ScriptEngine::cleanup end ...\n"), out.find("Initializing V8, version: "));
}

// Each cycle binds three native objects, keeps them reachable from the global object, and then
// tears the machine down. The counter must therefore read 3 after the first cycle and 15 after the
// fifth, and the number of live objects must be the same in every run.
TEST_F(ScriptEngineLifecycle, RestartCyclesKeepLiveObjectsFlatAndFinalizeEveryBinding) {
    // Static because the finalizer below is a lambda without captures. It is set to zero
    // separately, since a static keeps its value if the test is run again in the same process.
    static int finalized = 0;
    finalized = 0;
    std::vector<int> liveAfterRun;
    for (int cycle = 0; cycle < 5; ++cycle) {
        engine->cleanup();
        engine->start();
        {
            // The enclosing block ends this scope before cleanup() is called, so no local handle
            // outlives the machine it belongs to.
            se::AutoHandleScope scope;
            se::Class* cls = se::Class::create("Thing", engine->getGlobalObject(), nullptr, nullptr);
            cls->defineFinalizeFunction([](void*) { ++finalized; });
            cls->install();
            // Static storage keeps the private data valid until the finalizers run during cleanup.
            // The pointer difference below gives the index, so the properties are named kept0 to
            // kept2.
            static int natives[3];
            for (int& native : natives) {
                se::Object* obj = se::Object::createObjectWithClass(cls);
                obj->setPrivateData(&native);
                engine->getGlobalObject()->setProperty(("kept" + std::to_string(&native - natives)).c_str(),
                                                       se::Value(obj));
            }
            // Unreachable script objects give the collector something to free, while the kept
            // objects survive it and are left for cleanup() to finalize.
            engine->evalString("var garbage = []; for (var i = 0; i < 1000; i++) garbage.push({i: i}); garbage = null;");
            engine->garbageCollect();
            // Read after the collection, so that wrappers still waiting to be collected do not
            // blur the count.
            liveAfterRun.push_back(static_cast<int>(se::__objectMap->size()));
        }
        engine->cleanup();
        EXPECT_EQ(finalized, 3 * (cycle + 1)) << "every binding finalized once by the clean-up";
    }
    // Compared with the first run instead of a fixed number, so a change in how many objects the
    // engine itself creates does not matter, but growth from one restart to the next does.
    for (int live : liveAfterRun) {
        EXPECT_EQ(live, liveAfterRun.front());
    }
}

// Records the debugger calls; never starts anything.
class RecordingDebugger : public se::ScriptDebugger {
public:
    // The engine owns the debugger, but the list stays with the test and is only borrowed here.
    // agentStarts becomes the result of startAgent, which lets a test play a failed start.
    explicit RecordingDebugger(std::vector<std::string>* calls, bool agentStarts) : _calls(calls), _agentStarts(agentStarts) {}

    // The returned pointer is the address of a member and not a real IsolateData. It is only good
    // for comparing and handing back, and must not be dereferenced.
    node::IsolateData* createIsolateData(v8::Isolate* isolate) override {
        _calls->push_back(std::string("createIsolateData ") + (isolate != nullptr ? "isolate" : "null"));
        return reinterpret_cast<node::IsolateData*>(&_isolateDataToken);
    }
    // Records "data" only if the engine passed on the very pointer that createIsolateData
    // returned, and also whether a context existed by then.
    node::Environment* createEnvironment(node::IsolateData* data, v8::Local<v8::Context> context) override {
        _calls->push_back(std::string("createEnvironment ") +
                          (data == reinterpret_cast<node::IsolateData*>(&_isolateDataToken) ? "data" : "?") +
                          (context.IsEmpty() ? " empty" : " context"));
        return reinterpret_cast<node::Environment*>(&_environmentToken);
    }
    bool startAgent(node::Environment*, v8::Platform* platform, const std::string& path, const Options& o) override {
        _calls->push_back("startAgent " + std::string(platform != nullptr ? "platform" : "null") + " [" + path + "] " +
                          o.host + ":" + std::to_string(o.port) + " wait=" + std::to_string(o.waitForConnect) +
                          " enabled=" + std::to_string(o.inspectorEnabled));
        return _agentStarts;
    }
    void stopAgent(node::Environment*) override { _calls->push_back("stopAgent"); }
    void cleanupHandles(node::Environment*) override { _calls->push_back("cleanupHandles"); }
    void freeEnvironment(node::Environment*) override { _calls->push_back("freeEnvironment"); }
    // Notes whether the engine was still valid, since the isolate data has to be freed while its
    // isolate exists.
    void freeIsolateData(node::IsolateData*) override {
        _calls->push_back(std::string("freeIsolateData valid=") +
                          std::to_string(se::ScriptEngine::getInstance()->isValid()));
    }

private:
    std::vector<std::string>* _calls;
    bool _agentStarts;
    int _isolateDataToken = 0;
    int _environmentToken = 0;
};

// The same call list is expected whether or not the agent started. A failed startAgent must still
// be followed by stopAgent and by both frees, or the environment and isolate data would leak.
TEST_F(ScriptEngineLifecycle, DebuggerIsStartedWhenEnabledAndFreedEnvironmentFirst) {
    for (bool agentStarts : {true, false}) {
        std::vector<std::string> calls;
        engine->setDebugger(std::make_unique<RecordingDebugger>(&calls, agentStarts));
        engine->enableDebugger("127.0.0.1", 6086, true);
        engine->start();
        EXPECT_TRUE(engine->isValid()) << "the engine runs whether or not the agent started";
        engine->cleanup();
        // The environment was made from the isolate data, so it is freed first. The empty brackets
        // are the script path, and wait=1 is the third argument of enableDebugger passed through.
        EXPECT_EQ(calls, (std::vector<std::string>{"createIsolateData isolate", "createEnvironment data context",
                                                   "startAgent platform [] 127.0.0.1:6086 wait=1 enabled=1",
                                                   "stopAgent", "cleanupHandles", "freeEnvironment",
                                                   "freeIsolateData valid=1"}));
    }
}

TEST_F(ScriptEngineLifecycle, DebuggerStaysOffWithoutHostOrPort) {
    // Either a missing host or port 0 is enough to keep the debugger off, and then none of its
    // methods may be called, not even the freeing ones.
    for (const auto& [host, port] : {std::pair<std::string, uint32_t>{"", 6086}, {"127.0.0.1", 0}}) {
        std::vector<std::string> calls;
        engine->setDebugger(std::make_unique<RecordingDebugger>(&calls, true));
        engine->enableDebugger(host, port, false);
        EXPECT_FALSE(engine->isDebuggerEnabled());
        engine->start();
        engine->cleanup();
        EXPECT_TRUE(calls.empty());
    }
    // Now the settings ask for a debugger but there is no object to call, so start() has to check
    // for both.
    engine->setDebugger(nullptr);
    engine->enableDebugger("127.0.0.1", 6086, false);
    engine->start();
    EXPECT_TRUE(engine->isValid()) << "enabled without a debugger implementation: runs without one";
    // Turns the setting off again, because the engine that holds it is shared with later tests.
    engine->enableDebugger("", 0, false);
}

// SetUp left the engine stopped, so there is no isolate to ask. Both calls must notice this and
// answer with false or an empty string before they reach V8.
TEST_F(ScriptEngineLifecycle, EvalStringAndStackTraceRefuseWhenNoMachineRuns) {
    se::Value result;
    EXPECT_FALSE(engine->evalString("1", -1, &result));
    EXPECT_EQ(engine->getCurrentStackTrace(), "");
}

using ScriptEngineEval = EngineTest;

// A length of -1 means the source runs up to its NUL. A length of 5 cuts the second source to "1 +
// 2", which gives 3 and not 7. In the third, 9 characters reach beyond the embedded NUL, yet the
// result is still 3, so the source ends at the NUL even when the length goes further.
TEST_F(ScriptEngineEval, EvalStringResultAndLengthCases) {
    struct Case {
        const char* source;
        int64_t length;
        double expected;
    };
    const Case cases[] = {
        {"1 + 2", -1, 3},
        {"1 + 2 + 4", 5, 3},
        {"1 + 2\0 + 4", 9, 3},
    };
    for (const Case& c : cases) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(c.source, c.length, &result, "len.js")) << c.source;
        EXPECT_EQ(result.toNumber(), c.expected) << c.source;
    }
    // The value given in stays as it was although the call succeeds. A caller that reuses a result
    // variable can therefore see an old value after a script that yields undefined.
    se::Value untouched("before");
    EXPECT_TRUE(engine->evalString("var lone = 1;", -1, &untouched));
    EXPECT_EQ(untouched.toString(), "before") << "an undefined completion leaves the result alone";
}

TEST_F(ScriptEngineEval, ExceptionReportGoesToNativeThenScriptCallback) {
    std::vector<std::string> order;
    // Both callbacks append to one list, so the order of its entries is the order in which they
    // were called.
    engine->setExceptionCallback([&](const char* location, const char* message, const char*) {
        order.push_back(std::string("native ") + location + " " + message);
    });
    engine->setJSExceptionCallback([&](const char* location, const char* message, const char*) {
        order.push_back(std::string("script ") + location + " " + message);
    });
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->evalString("throw new Error('x')", -1, nullptr, "thrower.js"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(order, (std::vector<std::string>{"native (see stack) Uncaught Error: x",
                                               "script (see stack) Uncaught Error: x"}));
    // The lambdas refer to the local list, so they must be gone before it is destroyed.
    engine->setExceptionCallback(nullptr);
    engine->setJSExceptionCallback(nullptr);
}

TEST_F(ScriptEngineEval, ErrorInsideErrorHandlerIsNotHandledAgain) {
    int reports = 0;
    engine->setExceptionCallback([&](const char*, const char*, const char*) { ++reports; });
    // The handler counts before it throws, so its count shows how often it was entered. If its own
    // error were handed back to it, it would be entered again for each new error without end.
    eval("var handled = 0; window.__errorHandler = function () { handled++; throw new Error('in handler'); };");
    ::testing::internal::CaptureStderr();
    engine->evalString("throw new Error('first')", -1, nullptr, "first.js");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // One report is for the error of the script and one for the error thrown by the handler. Only
    // the script-side handler is skipped the second time.
    EXPECT_EQ(reports, 2) << "both errors reach the callbacks";
    EXPECT_EQ(eval("handled").toInt32(), 1);
    EXPECT_THAT(err, HasSubstr("ERROR: __errorHandler has exception\n"));
    EXPECT_THAT(err, ContainsRegex("Invoking function \\(0x[0-9a-f]+\\) failed!\n"));
    engine->setExceptionCallback(nullptr);
}

TEST_F(ScriptEngineEval, CurrentStackTraceNumbersFramesWithoutTrailingNewline) {
    // Static because V8 takes the callback as a plain function pointer, so the lambda cannot
    // capture a local.
    static std::string captured;
    engine->getGlobalObject()->defineFunction("captureStack", [](const v8::FunctionCallbackInfo<v8::Value>&) {
        captured = se::ScriptEngine::getInstance()->getCurrentStackTrace();
    });
    eval("function a() { captureStack(); }\nfunction b() { a(); }\nb();");
    EXPECT_EQ(captured, "[0]a@test.js:1\n[1]b@test.js:2\n[2]anonymous@test.js:3");
}

TEST_F(ScriptEngineEval, FatalAndOutOfMemoryReportsReachTheCallbacks) {
    std::vector<std::string> got;
    engine->setExceptionCallback([&](const char* location, const char* message, const char* stack) {
        got.push_back(std::string(location) + "|" + message + "|" + stack);
    });
    ::testing::internal::CaptureStderr();
    // The handlers are called directly, since a real fatal error in V8 would end the process. They
    // have no script stack to report, so the callback gets a fixed text in its place, and the
    // out-of-memory flag is turned into the message.
    se::ScriptEngine::onFatalErrorCallback("here", "broken");
    se::ScriptEngine::onOOMErrorCallback("there", true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[FATAL ERROR] location: here, message: broken\n"
                   "[OOM ERROR] location: there, is heap out of memory: true\n");
    EXPECT_EQ(got, (std::vector<std::string>{"here|broken|(no stack information)",
                                             "there|is heap out of memory: true|(no stack information)"}));
    engine->setExceptionCallback(nullptr);
}

TEST_F(ScriptEngineEval, RunScriptReadsThroughTheDelegate) {
    se::ScriptEngine::FileOperationDelegate delegate;
    delegate.readBytes = [](const std::string&, const std::function<void(const uint8_t*, size_t)>&) {};
    // Answers with an empty string for other paths, which is how a failed read looks to runScript.
    // As fileExists says true for every path, the failure below comes from the empty text alone,
    // and a script file that is really empty would be refused in the same way.
    delegate.readText = [](const std::string& path) { return path == "six.js" ? std::string("2 * 3") : std::string(); };
    delegate.fileExists = [](const std::string&) { return true; };
    delegate.getFullPath = [](const std::string& path) { return path; };
    engine->setFileOperationDelegate(delegate);
    se::Value result;
    EXPECT_TRUE(engine->runScript("six.js", &result));
    EXPECT_EQ(result.toNumber(), 6);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->runScript("missing.js"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ScriptEngine::runScript script missing.js, buffer is empty!\n");
}

} // namespace
