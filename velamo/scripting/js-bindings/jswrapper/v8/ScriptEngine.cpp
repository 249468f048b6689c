/*
 * Runs one V8 isolate with a single context for the whole process and carries errors, collections
 * and stop requests between V8 and native code. start() calls init(), which builds the isolate,
 * context and global object, then starts the debugger if enabled and runs the register callbacks;
 * evalString() and runScript() execute source after that. cleanup() undoes it in a strict order,
 * so the engine can be started again until the singleton is destroyed and V8 with it. Uncaught
 * errors meet in onMessageCallback(), which prints them and passes them to the exception callbacks
 * and the script's own handler. _stopMutex guards the isolate and debugger environment pointers
 * that requestStop() reads.
 */
#include "ScriptEngine.h"

#include "../HandleObject.h"
#include "../MappingUtils.h"
#include "ByteObjectCache.h"
#include "Class.h"
#include "HelperMacros.h"
#include "Object.h"
#include "ObjectWrap.h"
#include "ReceiverMemo.h"
#include "RecyclingAllocator.h"
#include "YoungCollectionPacer.h"
#include "ScriptDebugger.h"
#include "Utils.h"

#include <libplatform/libplatform.h>
#include <v8-exception.h>
#include <v8-initialization.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-script.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

// init() hands this to V8 once for uncaught errors, while getCurrentStackTrace() reads it on each
// call, so a later change reaches the error reports only after the next init().
int __jsbStackFrameLimit = 20;

namespace se {

// Set by installGlobals() and cleared in cleanup(), so it is null whenever no engine is running.
Class* __jsb_CCPrivateData_class = nullptr;

namespace {

ScriptEngine* __instance = nullptr;
// Set by the destructor. V8 cannot be initialised twice in one process, so the constructor asserts
// on this flag.
bool s_v8Disposed = false;

// The console functions found before replacement. They belong to the current isolate, so cleanup()
// resets them to undefined before it disposes of that isolate.
Value __oldConsoleLog;
Value __oldConsoleDebug;
Value __oldConsoleInfo;
Value __oldConsoleWarn;
Value __oldConsoleError;
Value __oldConsoleAssert;

// evalString() drops everything up to and including this directory from the name a script is
// compiled under.
constexpr const char* kQuickScriptsDir = "/temp/quick-scripts/";

std::string stackTraceToString(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack) {
    std::string text;
    if (stack.IsEmpty()) {
        return text;
    }
    for (int i = 0; i < stack->GetFrameCount(); ++i) {
        v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, static_cast<uint32_t>(i));
        v8::Local<v8::String> function = frame->GetFunctionName();
        v8::Local<v8::String> script = frame->GetScriptName();
        std::string functionName = function.IsEmpty() ? std::string() : *v8::String::Utf8Value(isolate, function);
        std::string scriptName = script.IsEmpty() ? std::string() : *v8::String::Utf8Value(isolate, script);
        if (i > 0) {
            text += "\n";
        }
        text += "[" + std::to_string(i) + "]" + (functionName.empty() ? "anonymous" : functionName) + "@" +
                (scriptName.empty() ? "(no filename)" : scriptName) + ":" + std::to_string(frame->GetLineNumber());
    }
    return text;
}

// "line:column" of the message, both counted from 1; the origin's offsets when V8 has no position.
std::string sourcePosition(v8::Isolate* isolate, v8::Local<v8::Message> message, const v8::ScriptOrigin& origin) {
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    int line = 0;
    int column = 0;
    if (!context.IsEmpty() && message->GetLineNumber(context).To(&line) &&
        message->GetStartColumn(context).To(&column) && line > 0 && column >= 0) {
        return std::to_string(line) + ":" + std::to_string(column + 1);
    }
    return std::to_string(origin.LineOffset()) + ":" + std::to_string(origin.ColumnOffset());
}

const char* promiseEventName(v8::PromiseRejectEvent event) {
    switch (event) {
    case v8::kPromiseRejectWithNoHandler:
        return "unhandledRejectedPromise";
    case v8::kPromiseHandlerAddedAfterReject:
        return "handlerAddedAfterPromiseRejected";
    case v8::kPromiseRejectAfterResolved:
        return "rejectAfterPromiseResolved";
    case v8::kPromiseResolveAfterResolved:
        return "resolveAfterPromiseResolved";
    }
    // Reached only for a value outside the enumerators above; the switch has no default, so a
    // compiler can still point out a new enumerator.
    return "[invalidatePromiseEvent]";
}

// The name of a register callback for the failure log, when the symbol table knows it.
std::string functionName(ScriptEngine::RegisterCallback cb) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(cb), &info) == 0 || info.dli_sname == nullptr) {
        return "?";
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    // The text is copied before the buffer is freed. When demangling fails the raw symbol is used,
    // and the free() below then receives null, which it accepts.
    std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
}

// "%" followed by d, s or f takes the next argument; the text an argument brings is never searched again.
std::string formatConsoleMessage(const ValueArray& args, size_t msgIndex) {
    std::string msg = args[msgIndex].toStringForce();
    // Moves past each inserted argument. With "%s has %d", "%s" and 3, the first argument replaces
    // the two characters at 0 and the search resumes at 2, so the result is "%s has 3" and the
    // inserted "%s" stays as it is.
    size_t searchFrom = 0;
    for (size_t i = msgIndex + 1; i < args.size(); ++i) {
        const std::string arg = args[i].toStringForce();
        const size_t pos = msg.find('%', searchFrom);
        // The size check comes before the letter is read, so a "%" that ends the message is
        // ordinary text.
        const bool placeholder = pos != std::string::npos && pos + 1 < msg.size() &&
                                 (msg[pos + 1] == 'd' || msg[pos + 1] == 's' || msg[pos + 1] == 'f');
        if (placeholder) {
            msg.replace(pos, 2, arg);
            searchFrom = pos + arg.size();
        } else {
            // An argument without a placeholder is appended after a space, and searchFrom moves to
            // the end so that its text is not searched either.
            msg += " ";
            msg += arg;
            searchFrom = msg.size();
        }
    }
    return msg;
}

// msgIndex is the position of the message among the arguments: 0 for the log functions, 1 for
// assert, whose first argument is the condition. A single remaining argument is printed without
// placeholder handling, and when none remains, as in console.assert(false), nothing is printed.
bool JSB_console_format_log(State& s, const char* prefix, int msgIndex) {
    if (msgIndex < 0) {
        return false;
    }
    const ValueArray& args = s.args();
    const int argc = static_cast<int>(args.size());
    if (argc - msgIndex == 1) {
        std::printf("JS: %s%s\n", prefix, args[static_cast<size_t>(msgIndex)].toStringForce().c_str());
        std::fflush(stdout);
    } else if (argc > 1) {
        std::printf("JS: %s%s\n", prefix, formatConsoleMessage(args, static_cast<size_t>(msgIndex)).c_str());
        std::fflush(stdout);
    }
    return true;
}

// Forwards the untouched arguments, without prefix or formatting, to the function that was there
// before. A saved value that is not a function is skipped.
void callReplacedConsoleFunction(const Value& replaced, State& s) {
    if (replaced.isObject() && replaced.toObject()->isFunction()) {
        replaced.toObject()->call(s.args(), s.thisObject());
    }
}

bool JSB_console_log(State& s) {
    JSB_console_format_log(s, "", 0);
    callReplacedConsoleFunction(__oldConsoleLog, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_log)

bool JSB_console_debug(State& s) {
    JSB_console_format_log(s, "[DEBUG]: ", 0);
    callReplacedConsoleFunction(__oldConsoleDebug, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_debug)

bool JSB_console_info(State& s) {
    JSB_console_format_log(s, "[INFO]: ", 0);
    callReplacedConsoleFunction(__oldConsoleInfo, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_info)

bool JSB_console_warn(State& s) {
    JSB_console_format_log(s, "[WARN]: ", 0);
    callReplacedConsoleFunction(__oldConsoleWarn, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_warn)

bool JSB_console_error(State& s) {
    JSB_console_format_log(s, "[ERROR]: ", 0);
    callReplacedConsoleFunction(__oldConsoleError, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_error)

bool JSB_console_assert(State& s) {
    const ValueArray& args = s.args();
    // Only a boolean false as first argument gets past this test; a missing or non-boolean
    // condition returns without output.
    if (args.empty() || !args[0].isBoolean() || args[0].toBoolean()) {
        return true;
    }
    JSB_console_format_log(s, "[ASSERT]: ", 1);
    callReplacedConsoleFunction(__oldConsoleAssert, s);
    return true;
}
SE_FUNC_ENTRY(JSB_console_assert)

void __log(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // Prints just the first argument, and only if it is a string; there is no placeholder handling
    // and no conversion of other types here.
    if (info.Length() > 0 && info[0]->IsString()) {
        v8::String::Utf8Value text(info.GetIsolate(), info[0]);
        std::printf("JS: %s\n", *text);
        std::fflush(stdout);
    }
}

void __forceGC(const v8::FunctionCallbackInfo<v8::Value>&) { ScriptEngine::getInstance()->garbageCollect(); }

template <typename List>
void runOnce(List& list) {
    List hooks;
    // The list is emptied before the first hook runs. A hook that adds another to the same list
    // therefore neither disturbs this loop nor gets it run now: it waits for the next pass.
    hooks.swap(list);
    for (auto& hook : hooks) {
        hook();
    }
}

} // namespace

// Created on first use without a lock, so the first call must not race with another thread.
ScriptEngine* ScriptEngine::getInstance() {
    if (__instance == nullptr) {
        __instance = new ScriptEngine();
    }
    return __instance;
}

void ScriptEngine::destroyInstance() {
    // The pointer is cleared only after the delete. The destructor runs cleanup(), and V8
    // callbacks fired from there call getInstance(); a null pointer at that point would make them
    // construct a second engine.
    delete __instance;
    __instance = nullptr;
}

ScriptEngine::ScriptEngine()
    : _isolate(nullptr),
      _globalObj(nullptr),
      _gcFunc(nullptr),
      _debuggerEnv(nullptr),
      _debuggerIsolateData(nullptr),
      _debuggerServerPort(0),
      _isWaitForConnect(false),
      _isValid(false),
      _isGarbageCollecting(false),
      _isInCleanup(false),
      _isErrorHandleWorking(false) {
    assert(!s_v8Disposed && "V8 cannot be initialised again after destroyInstance");
    _byteObjectCache = std::make_unique<internal::ByteObjectCache>();
    _platform = v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                                 v8::platform::InProcessStackDumping::kDisabled, nullptr);
    // V8 keeps the raw platform pointer, so _platform has to outlive V8, and the platform must be
    // in place before V8::Initialize().
    v8::V8::InitializePlatform(_platform.get());
    // --jitless rules out WebAssembly; saying so up front keeps V8 from warning at every start.
    const std::string flags = std::string(" --expose-gc-as=__jsb_gc__") + " --jitless" + " --no-expose-wasm";
    // Flags have to be set before V8::Initialize(). The first one makes each new context carry a
    // global function __jsb_gc__, which installGlobals() looks up for garbageCollect().
    v8::V8::SetFlagsFromString(flags.c_str(), flags.size());
    const bool ok = v8::V8::Initialize();
    assert(ok);
    (void)ok;
}

ScriptEngine::~ScriptEngine() {
    // The isolate must be gone before V8 is disposed of, and the platform object is freed last
    // because V8 uses it until DisposePlatform().
    cleanup();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    _platform.reset();
    s_v8Disposed = true;
}

bool ScriptEngine::init() {
    // Makes a second init() a restart: a running engine is taken down first, while on a fresh one
    // this returns at once because _isValid is false.
    cleanup();
    std::printf("Initializing V8, version: %s\n", v8::V8::GetVersion());
    std::fflush(stdout);
    // evalString() asserts that it runs on the thread recorded here.
    _engineThread = std::this_thread::get_id();
    runOnce(_beforeInitHookArray);

    // The isolate allocates and frees its array buffers through this object until it is disposed
    // of, so cleanup() releases the allocator only afterwards.
    _allocator = std::make_unique<internal::RecyclingAllocator>();
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = _allocator.get();
    {
        // requestStop() tests _isolate under the same mutex, so it sees either null or a finished
        // isolate.
        std::lock_guard<std::mutex> lock(_stopMutex);
        _isolate = v8::Isolate::New(params);
    }
    _isolate->Enter();
    _isolate->AddBeforeCallEnteredCallback(onBeforeCallEntered);
    // Filtered to mark-sweep-compact because the allocator ages its pooled blocks by counting full
    // collections; young ones would make blocks expire too early. The two callbacks below take no
    // filter, since a young collection moves objects too.
    _isolate->AddGCEpilogueCallback(onFullCollection, _allocator.get(), v8::kGCTypeMarkSweepCompact);
    _isolate->AddGCPrologueCallback(onCollectionBoundary);
    _isolate->AddGCEpilogueCallback(onCollectionBoundary);
    _youngCollectionPacer = std::make_unique<internal::YoungCollectionPacer>(_isolate);
    v8::HandleScope scope(_isolate);

    // Without this, messages of uncaught exceptions carry no stack trace and onMessageCallback()
    // would have none to print.
    _isolate->SetCaptureStackTraceForUncaughtExceptions(true, __jsbStackFrameLimit, v8::StackTrace::kOverview);
    _isolate->SetFatalErrorHandler(onFatalErrorCallback);
    _isolate->SetOOMErrorHandler(onOOMErrorCallback);
    _isolate->AddMessageListener(onMessageCallback);
    _isolate->SetPromiseRejectCallback(onPromiseRejectCallback);

    v8::Local<v8::Context> context = v8::Context::New(_isolate);
    _context.Reset(_isolate, context);
    // The context stays entered after init() returns, so native code on this thread always has a
    // current context; cleanup() makes the matching Exit().
    context->Enter();

    // The object maps and the isolate pointers are set up before the first se::Object, the global
    // object, is created below.
    NativePtrToObjectMap::init();
    NonRefNativePtrCreatedByCtorMap::init();
    Object::setup();
    Class::setIsolate(_isolate);
    Object::setIsolate(_isolate);

    _globalObj = Object::_createJSObject(nullptr, context->Global());
    _globalObj->root();
    installGlobals();

    // Until this is set cleanup() does nothing, so it comes last, when everything cleanup() takes
    // down exists.
    _isValid = true;
    return true;
}

void ScriptEngine::installGlobals() {
    _globalObj->setProperty("window", Value(_globalObj));
    replaceConsoleFunctions();
    _globalObj->setProperty("scriptEngineType", Value("V8"));
    _globalObj->defineFunction("log", __log);
    _globalObj->defineFunction("forceGC", __forceGC);

    _globalObj->getProperty("__jsb_gc__", &_gcFuncValue);
    // _gcFunc only points at the object held in _gcFuncValue. When it is null, garbageCollect()
    // falls back to V8's notification calls.
    _gcFunc = _gcFuncValue.isObject() && _gcFuncValue.toObject()->isFunction() ? _gcFuncValue.toObject() : nullptr;

    __jsb_CCPrivateData_class = Class::create("__PrivateData", _globalObj, nullptr, nullptr);
    // privateDataFinalize() frees the record behind each instance once V8 has collected the script
    // object.
    __jsb_CCPrivateData_class->defineFinalizeFunction(privateDataFinalize);
    __jsb_CCPrivateData_class->setCreateProto(false);
    __jsb_CCPrivateData_class->install();
}

void ScriptEngine::replaceConsoleFunctions() {
    Value consoleVal;
    // Without a console object nothing is replaced, and the saved values stay undefined.
    if (!_globalObj->getProperty("console", &consoleVal) || !consoleVal.isObject()) {
        return;
    }
    Object* console = consoleVal.toObject();
    const struct {
        const char* name;
        Value* saved;
        v8::FunctionCallback replacement;
    } functions[] = {
        {"log", &__oldConsoleLog, JSB_console_logRegistry},
        {"debug", &__oldConsoleDebug, JSB_console_debugRegistry},
        {"info", &__oldConsoleInfo, JSB_console_infoRegistry},
        {"warn", &__oldConsoleWarn, JSB_console_warnRegistry},
        {"error", &__oldConsoleError, JSB_console_errorRegistry},
        {"assert", &__oldConsoleAssert, JSB_console_assertRegistry},
    };
    for (const auto& f : functions) {
        // The old function has to be read before the new one is defined. In the other order the
        // replacement would be saved as its own predecessor and call itself without end.
        console->getProperty(f.name, f.saved);
        console->defineFunction(f.name, f.replacement);
    }
}

bool ScriptEngine::start() {
    if (!init()) {
        return false;
    }
    // init() closed its own handle scope on return, so the debugger and the register callbacks
    // need a new one for the handles they create.
    AutoHandleScope scope;
    // The debugger comes before the register callbacks, so a start that waits for a client holds
    // them back until it is released.
    if (isDebuggerEnabled()) {
        startDebugger();
    }
    _startTime = std::chrono::steady_clock::now();
    return runRegisterCallbacks();
}

bool ScriptEngine::runRegisterCallbacks() {
    std::vector<RegisterCallback> callbacks;
    // Taking the list away lets a callback register others without invalidating the loop. It also
    // means that callbacks serve one start(): a restart needs them registered again.
    callbacks.swap(_registerCallbackArray);
    // Stays false when no callback was registered, and start() then returns false although the
    // engine is initialised.
    bool ok = false;
    for (size_t i = 0; i < callbacks.size(); ++i) {
        ok = callbacks[i](_globalObj);
        if (!ok) {
            // With five callbacks and a failure in the third, i is 2 and the log reads "3 of 5"
            // with 2 not called.
            SE_REPORT_ERROR("Register callback %zu of %zu (%s) failed; the %zu after it were not called", i + 1,
                            callbacks.size(), functionName(callbacks[i]).c_str(), callbacks.size() - i - 1);
            break;
        }
    }
    return ok;
}

void ScriptEngine::startDebugger() {
    // Enabling the debugger is not enough: without an implementation from setDebugger() the engine
    // runs on without one.
    if (_debugger == nullptr) {
        return;
    }
    _debuggerIsolateData = _debugger->createIsolateData(_isolate);
    {
        // Set before the agent starts: a stop must reach a start that waits for a client.
        std::lock_guard<std::mutex> lock(_stopMutex);
        _debuggerEnv = _debugger->createEnvironment(_debuggerIsolateData, _context.Get(_isolate));
        // A stop asked for before there was an agent to tell (during launching) is passed on now.
        if (_stopRequested) {
            _debugger->requestStop(_debuggerEnv);
        }
    }
    ScriptDebugger::Options options;
    options.waitForConnect = _isWaitForConnect;
    options.inspectorEnabled = true;
    options.port = static_cast<int>(_debuggerServerPort);
    options.host = _debuggerServerAddr;
    // A debugger that does not start leaves the engine running without one.
    _debugger->startAgent(_debuggerEnv, _platform.get(), "", options);
}

void ScriptEngine::stopDebugger() {
    // The environment uses the isolate data: it goes first.
    node::Environment* env = nullptr;
    {
        std::lock_guard<std::mutex> lock(_stopMutex);
        // Once the pointer is swapped out, requestStop() finds null and cannot reach an
        // environment that is being freed. The teardown below then works on the local copy without
        // holding the mutex.
        std::swap(env, _debuggerEnv);
    }
    if (env != nullptr) {
        _debugger->stopAgent(env);
        _debugger->cleanupHandles(env);
        _debugger->freeEnvironment(env);
    }
    if (_debuggerIsolateData != nullptr) {
        _debugger->freeIsolateData(_debuggerIsolateData);
        _debuggerIsolateData = nullptr;
    }
}

// Order matters throughout: script objects and finalizers go while the context is still entered,
// then the debugger, the context, the isolate, and finally what the isolate was using. A second
// call returns at once because _isValid is false by then.
void ScriptEngine::cleanup() {
    if (!_isValid) {
        return;
    }
    std::printf("ScriptEngine::cleanup begin ...\n");
    std::fflush(stdout);
    _isInCleanup = true;
    {
        // This scope must close before the isolate is exited and disposed of, as its handles live
        // in that isolate.
        AutoHandleScope scope;
        runOnce(_beforeCleanupHookArray);
        if (_globalObj != nullptr) {
            _globalObj->decRef();
            // From here reportErrorToScript() finds no global object and skips the script's
            // handler, so errors during the rest of the cleanup reach only the log and the
            // exception callbacks.
            _globalObj = nullptr;
        }
        // Collections V8 has noticed but not finished are finalized before the rest.
        ObjectWrap::runPendingFinalizers();
        _byteObjectCache->clear();
        Object::cleanup();
        Class::cleanup();
        __jsb_CCPrivateData_class = nullptr;
        // Collects what the steps above let go of and runs the finalizers. It needs a live isolate
        // and an entered context, hence its place before the Exit() below.
        garbageCollect();
        for (Value* saved : {&__oldConsoleLog, &__oldConsoleDebug, &__oldConsoleInfo, &__oldConsoleWarn,
                             &__oldConsoleError, &__oldConsoleAssert}) {
            saved->setUndefined();
        }
        // The debugger environment was created on this context, so it is torn down before the
        // context is left and released.
        stopDebugger();
        internal::clearCachedStrings();
        internal::ReceiverMemo::instance().forget();
        _context.Get(_isolate)->Exit();
        _context.Reset();
    }
    _isolate->Exit();
    // Finalizers still queued after the collection above are discarded, so none runs once the
    // isolate is gone.
    ObjectWrap::dropPendingFinalizers();
    // Tasks still queued for this isolate (the debugger's among them) are dropped, never run later.
    v8::platform::NotifyIsolateShutdown(_platform.get(), _isolate);
    // The pacer was built on the isolate and is destroyed while that still exists.
    _youngCollectionPacer.reset();
    {
        // Held across both lines so that requestStop() cannot ask for an interrupt on an isolate
        // that is half disposed of.
        std::lock_guard<std::mutex> lock(_stopMutex);
        _isolate->Dispose();
        _isolate = nullptr;
    }
    // Disposing of the isolate returns its remaining array buffers to the allocator, so this
    // cannot move above Dispose().
    _allocator.reset();
    _globalObj = nullptr;
    _isValid = false;
    _registerCallbackArray.clear();
    // These hooks run without an isolate: _isolate is null, so evalString(), garbageCollect() and
    // runPendingTasks() return at once if a hook calls them.
    runOnce(_afterCleanupHookArray);
    _isInCleanup = false;
    NativePtrToObjectMap::destroy();
    NonRefNativePtrCreatedByCtorMap::destroy();
    _gcFunc = nullptr;
    std::printf("ScriptEngine::cleanup end ...\n");
    std::fflush(stdout);
}

// The caller needs an open handle scope for the returned local. Before init() and after cleanup()
// the result is an empty handle, which has to be checked.
v8::Local<v8::Context> ScriptEngine::_getContext() const {
    if (_context.IsEmpty()) {
        return v8::Local<v8::Context>();
    }
    return _context.Get(_isolate);
}

void ScriptEngine::addBeforeInitHook(const Hook& hook) { _beforeInitHookArray.push_back(hook); }

void ScriptEngine::addBeforeCleanupHook(const Hook& hook) { _beforeCleanupHookArray.push_back(hook); }

void ScriptEngine::addAfterCleanupHook(const Hook& hook) { _afterCleanupHookArray.push_back(hook); }

void ScriptEngine::addRegisterCallback(RegisterCallback cb) {
    // The same function registered twice would run twice in one start(); debug builds stop here
    // instead.
    assert(std::find(_registerCallbackArray.begin(), _registerCallbackArray.end(), cb) == _registerCallbackArray.end());
    _registerCallbackArray.push_back(cb);
}

void ScriptEngine::requestStop() {
    // Held to the end of the call: cleanup() and stopDebugger() change the isolate and environment
    // pointers under this mutex, so both stay alive while they are used here.
    std::lock_guard<std::mutex> lock(_stopMutex);
    // Set even if there is no isolate yet. startDebugger() passes the request on to a new
    // environment, and onBeforeCallEntered() ends scripts that start later.
    _stopRequested = true;
    // The debugger releases a wait or a pause, and ends the paused script as its pause ends.
    if (_debugger != nullptr && _debuggerEnv != nullptr) {
        _debugger->requestStop(_debuggerEnv);
    }
    if (_isolate != nullptr) {
        // Ended from inside the running script rather than by TerminateExecution here, so that its
        // microtasks are switched off before the call that queued them returns.
        _isolate->RequestInterrupt([](v8::Isolate* isolate, void*) { endEveryLaterScript(isolate); }, nullptr);
    }
}

void ScriptEngine::onCollectionBoundary(v8::Isolate*, v8::GCType, v8::GCCallbackFlags) {
    // Objects may move or be freed in between: no address remembered before stays valid.
    internal::ReceiverMemo::instance().forget();
}

void ScriptEngine::onFullCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags, void* allocator) {
    // The allocator arrives as the callback's data pointer, which stays valid because cleanup()
    // frees the allocator after the isolate.
    static_cast<internal::RecyclingAllocator*>(allocator)->onFullCollection();
}

// V8 calls this each time native code is about to enter script. Once a stop has been requested,
// that makes every further call end as well, not just the one running when the request came.
void ScriptEngine::onBeforeCallEntered(v8::Isolate* isolate) {
    internal::prepareForScript();
    if (getInstance()->_stopRequested.load()) {
        endEveryLaterScript(isolate);
    }
}

void ScriptEngine::endEveryLaterScript(v8::Isolate* isolate) {
    // A termination lapses when the ended call returns: each later one is ended again, and queued
    // microtasks never get a checkpoint.
    isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
    isolate->TerminateExecution();
}

void ScriptEngine::enableDebugger(const std::string& serverAddr, uint32_t port, bool isWait) {
    // The values are only stored; startDebugger() reads them during the next start().
    _debuggerServerAddr = serverAddr;
    _debuggerServerPort = port;
    _isWaitForConnect = isWait;
}

void ScriptEngine::setDebugger(std::unique_ptr<ScriptDebugger> debugger) {
    // The environment and isolate data must be freed by the debugger that created them, so it may
    // be exchanged only while neither exists.
    assert(_debuggerEnv == nullptr && _debuggerIsolateData == nullptr);
    _debugger = std::move(debugger);
}

// Compiles and runs in two steps with a catch block each; the result is true only if both succeed.
// ret is written only when the script yields something other than undefined, so the caller should
// give it a starting value. A negative length means that script is NUL-terminated.
bool ScriptEngine::evalString(const char* script, int64_t length, Value* ret, const char* fileName) {
    if (_isolate == nullptr) {
        return false;
    }
    assert(std::this_thread::get_id() == _engineThread);
    assert(script != nullptr);
    if (length < 0) {
        length = static_cast<int64_t>(std::strlen(script));
    }
    if (fileName == nullptr) {
        fileName = "(no filename)";
    }
    std::string sourceName = fileName;
    // For "/data/temp/quick-scripts/chunks/a.js" the directory is found at 5 and is 20 characters
    // long, so the script is compiled as "chunks/a.js". Names without it are kept whole.
    const size_t cut = sourceName.find(kQuickScriptsDir);
    if (cut != std::string::npos) {
        sourceName = sourceName.substr(cut + std::strlen(kQuickScriptsDir));
    }

    v8::HandleScope scope(_isolate);
    // Made as NUL-terminated text: a NUL inside the given length ends the source.
    const std::string text(script, static_cast<size_t>(length));
    v8::Local<v8::String> source;
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(_isolate, text.c_str()).ToLocal(&source) ||
        !v8::String::NewFromUtf8(_isolate, sourceName.c_str()).ToLocal(&name)) {
        return false;
    }

    v8::Local<v8::Context> context = _context.Get(_isolate);
    v8::ScriptOrigin origin(_isolate, name);
    v8::Local<v8::Script> compiled;
    bool success = false;
    {
        // Reported like an uncaught exception, but never thrown into a script that called in.
        internal::prepareForScript();
        v8::TryCatch compileCatch(_isolate);
        // Verbose makes V8 call the message listener although the exception is caught, so a syntax
        // error reaches onMessageCallback().
        compileCatch.SetVerbose(true);
        if (!v8::Script::Compile(context, source, &origin).ToLocal(&compiled)) {
            compiled.Clear();
        }
    }
    if (!compiled.IsEmpty()) {
        internal::prepareForScript();
        // Not verbose, unlike the catch for compiling: the report is made by hand below, and a
        // verbose catch would have V8 report the same exception a second time.
        v8::TryCatch runCatch(_isolate);
        v8::Local<v8::Value> result;
        if (compiled->Run(context).ToLocal(&result)) {
            if (!result->IsUndefined() && ret != nullptr) {
                internal::jsToSeValue(_isolate, result, ret);
            }
            success = true;
        }
        // A terminated run has no message to report.
        if (runCatch.HasCaught() && !runCatch.HasTerminated()) {
            std::fprintf(stderr, "ScriptEngine::evalString catch exception:\n");
            std::fflush(stderr);
            onMessageCallback(runCatch.Message(), v8::Undefined(_isolate));
        }
    }
    if (!success) {
        std::fprintf(stderr, "ScriptEngine::evalString script %s, failed!\n", fileName);
        std::fflush(stderr);
    }
    return success;
}

bool ScriptEngine::runScript(const std::string& path, Value* ret) {
    // A file delegate must have been set. An empty path, a failed read that gives no text and an
    // empty file all end in the same message and false.
    assert(_fileOperationDelegate.isValid());
    const std::string text = path.empty() ? std::string() : _fileOperationDelegate.readText(path);
    if (text.empty()) {
        std::fprintf(stderr, "ScriptEngine::runScript script %s, buffer is empty!\n", path.c_str());
        std::fflush(stderr);
        return false;
    }
    return evalString(text.c_str(), static_cast<int64_t>(text.size()), ret, path.c_str());
}

void ScriptEngine::setFileOperationDelegate(const FileOperationDelegate& delegate) {
    _fileOperationDelegate.readBytes = delegate.readBytes;
    _fileOperationDelegate.readText = delegate.readText;
    _fileOperationDelegate.fileExists = delegate.fileExists;
    _fileOperationDelegate.getFullPath = delegate.getFullPath;
}

void ScriptEngine::garbageCollect() {
    if (_isolate == nullptr) {
        return;
    }
    // Wrappers kept for reuse would count as live objects and outlive what they wrap.
    _byteObjectCache->clear();
    // In the log, -1 stands for no object map at all, as opposed to 0 for an empty one.
    const auto objectCount = [] { return __objectMap != nullptr ? static_cast<int>(__objectMap->size()) : -1; };
    std::printf("GC begin ..., (js->native map) size: %d, all objects: %d\n",
                static_cast<int>(NativePtrToObjectMap::size()), objectCount());
    std::fflush(stdout);
    // The exposed function collects synchronously. Without it V8 is told that a context went away,
    // gets an idle period and then a low-memory notice; the idle deadline is an absolute time on
    // the platform's clock, here one second from now.
    if (_gcFunc != nullptr) {
        _gcFunc->call(EmptyValueArray, nullptr);
    } else {
        _isolate->ContextDisposedNotification(true);
        _isolate->IdleNotificationDeadline(_platform->MonotonicallyIncreasingTime() + 1.0);
        _isolate->LowMemoryNotification();
    }
    // The collection may leave its second pass as a queued task. Pumping the queue and running the
    // finalizers now lets the counts logged below reflect them.
    runPendingTasks();
    // The C heap keeps what the collected objects' native sides freed; give those pages back.
    malloc_trim(0);
    std::printf("GC end ..., (js->native map) size: %d, all objects: %d\n",
                static_cast<int>(NativePtrToObjectMap::size()), objectCount());
    std::fflush(stdout);
}

void ScriptEngine::runPendingTasks() {
    if (_isolate == nullptr) {
        return;
    }
    // Each call runs at most one task and returns false when none is ready, so the loop drains the
    // queue without waiting, including tasks queued by other tasks.
    while (v8::platform::PumpMessageLoop(_platform.get(), _isolate)) {
    }
    // Comes after the pump because the tasks just run may have noticed further collected objects.
    ObjectWrap::runPendingFinalizers();
    _allocator->releaseIdle(internal::RecyclingAllocator::Clock::now());
}

// Calls the native callback first, then the script one. The three strings may belong to the
// caller's local variables, as in onMessageCallback(), so a callback has to copy whatever it
// keeps.
void ScriptEngine::callExceptionCallback(const char* location, const char* message, const char* stack) {
    // A report raised by the callbacks themselves (a throw, a rejected promise) is not passed on again.
    if (_isExceptionCallbackWorking) {
        std::fprintf(stderr, "ERROR: exception callback has exception\n");
        std::fflush(stderr);
        return;
    }
    _isExceptionCallbackWorking = true;
    {
        // A callback's own failure was printed by the call that ran it; it is contained here, never
        // left pending for the script that was running when the report came, nor reported again.
        internal::prepareForScript();
        v8::TryCatch callbackCatch(_isolate);
        if (_nativeExceptionCallback) {
            _nativeExceptionCallback(location, message, stack);
        }
        if (_jsExceptionCallback) {
            _jsExceptionCallback(location, message, stack);
        }
    }
    _isExceptionCallbackWorking = false;
}

std::string ScriptEngine::getCurrentStackTrace() {
    // Empty without an isolate, and also when no script is on the stack, since a trace without
    // frames becomes an empty string.
    if (_isolate == nullptr) {
        return std::string();
    }
    v8::HandleScope scope(_isolate);
    v8::Local<v8::StackTrace> stack =
        v8::StackTrace::CurrentStackTrace(_isolate, __jsbStackFrameLimit, v8::StackTrace::kOverview);
    return stackTraceToString(_isolate, stack);
}

void ScriptEngine::privateDataFinalize(void* nativeObj) {
    auto* record = static_cast<internal::PrivateData*>(nativeObj);
    // The wrap passes null when no native pointer was ever stored in the object; there is no
    // record to release then.
    if (record == nullptr) {
        return;
    }
    // The hook needs the data pointer and the next lines need seObj, so the record is freed last.
    // The count of 1 asserted below means that the record holds the final reference, which
    // decRef() gives up.
    Object::nativeObjectFinalizeHook(record->data);
    assert(record->seObj->getRefCount() == 1);
    record->seObj->decRef();
    std::free(record);
}

void ScriptEngine::onFatalErrorCallback(const char* location, const char* message) {
    std::string text = std::string("[FATAL ERROR] location: ") + location + ", message: " + message;
    // Printed before the callbacks are called, so the text is out even if one of them does not
    // return.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    getInstance()->callExceptionCallback(location, message, "(no stack information)");
}

void ScriptEngine::onOOMErrorCallback(const char* location, bool isHeapOom) {
    std::string message = std::string("is heap out of memory: ") + (isHeapOom ? "true" : "false");
    std::string text = std::string("[OOM ERROR] location: ") + location + ", " + message;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    getInstance()->callExceptionCallback(location, message.c_str(), "(no stack information)");
}

// Called by V8 for uncaught and verbosely caught exceptions, and directly by evalString() for a
// failed run. The second argument is not used.
void ScriptEngine::onMessageCallback(v8::Local<v8::Message> message, v8::Local<v8::Value>) {
    ScriptEngine* engine = getInstance();
    ++engine->_errorReportCount;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);

    Value msg;
    internal::jsToSeValue(isolate, message->Get(), &msg);
    assert(msg.isString());
    const v8::ScriptOrigin origin = message->GetScriptOrigin();
    Value resourceName;
    Value line;
    internal::jsToSeValue(isolate, origin.ResourceName(), &resourceName);
    // This is the line offset of the script's origin, not the line of the error. evalString()
    // gives its origins only a name, so for its scripts the value is 0.
    internal::jsToSeValue(isolate, v8::Integer::New(isolate, origin.LineOffset()), &line);

    std::string location = resourceName.toStringForce() + ":" + sourcePosition(isolate, message, origin);
    std::string errorText = msg.toString() + ", location: " + location;
    const std::string stack = stackTraceToString(isolate, message->GetStackTrace());
    if (!stack.empty()) {
        if (line.toInt32() == 0) {
            // Changes only what the callbacks receive: errorText was built above and still prints
            // the actual position.
            location = "(see stack)";
        }
        errorText += "\nSTACK:\n" + stack;
    }
    std::fprintf(stderr, "ERROR: %s\n", errorText.c_str());
    std::fflush(stderr);
    engine->callExceptionCallback(location.c_str(), msg.toString().c_str(), stack.c_str());
    // The script's handler comes last, after the log and both exception callbacks have had the
    // report.
    engine->reportErrorToScript(resourceName, line, msg, stack);
}

// Leaves the exception pending for the script that called into native code. It opens no handle
// scope, so the caller must have one; if the text cannot be converted, nothing is thrown. The
// length is passed explicitly, so a NUL inside the message does not cut it short.
void ScriptEngine::throwSyntaxError(const std::string& message) {
    v8::Local<v8::String> text;
    if (v8::String::NewFromUtf8(_isolate, message.c_str(), v8::NewStringType::kNormal, static_cast<int>(message.size()))
            .ToLocal(&text)) {
        internal::prepareForScript();
        _isolate->ThrowException(v8::Exception::SyntaxError(text));
    }
}

void ScriptEngine::reportErrorToScript(const Value& resourceName, const Value& line, const Value& message,
                                       const std::string& stack) {
    // An error thrown by the handler comes back here through onMessageCallback(); the flag turns
    // that second round into one log line instead of endless recursion.
    if (_isErrorHandleWorking) {
        std::fprintf(stderr, "ERROR: __errorHandler has exception\n");
        std::fflush(stderr);
        return;
    }
    _isErrorHandleWorking = true;
    Value handler;
    // Looked up afresh for each error, so a script can install, replace or remove __errorHandler
    // at any time. It receives the resource name, line, message and stack in that order.
    if (_globalObj != nullptr && _globalObj->getProperty("__errorHandler", &handler) && handler.isObject() &&
        handler.toObject()->isFunction()) {
        ValueArray args;
        args.push_back(resourceName);
        args.push_back(line);
        args.push_back(message);
        args.emplace_back(stack);
        // Its own error is reported like any uncaught one (and meets the guard), never passed outward.
        internal::prepareForScript();
        v8::TryCatch handlerCatch(_isolate);
        handlerCatch.SetVerbose(true);
        handler.toObject()->call(args, _globalObj);
    }
    _isErrorHandleWorking = false;
}

// Passes every kind of promise event on, including a handler added late. The event name serves as
// the message, the location is empty, and the rejection value followed by the current stack goes
// where a stack is expected.
void ScriptEngine::onPromiseRejectCallback(v8::PromiseRejectMessage msg) {
    v8::Isolate* isolate = getInstance()->_isolate;
    v8::HandleScope scope(isolate);
    std::stringstream report;
    v8::Local<v8::Value> value = msg.GetValue();
    if (!value.IsEmpty()) {
        internal::prepareForScript();
        // Turning the value into text can run a script's toString(), which may throw. The
        // exception ends here, and the null text it leaves is reported as an empty line.
        v8::TryCatch tryCatch(isolate);
        v8::String::Utf8Value text(isolate, value);
        report << (*text != nullptr ? *text : "") << std::endl;
    }
    report << "stacktrace: " << std::endl;
    report << getInstance()->getCurrentStackTrace() << std::endl;
    getInstance()->callExceptionCallback("", promiseEventName(msg.GetEvent()), report.str().c_str());
}

} // namespace se
