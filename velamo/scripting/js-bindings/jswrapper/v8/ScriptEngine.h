#pragma once

#include "../Value.h"

#include <v8-array-buffer.h>
#include <v8-callbacks.h>
#include <v8-context.h>
#include <v8-message.h>
#include <v8-persistent-handle.h>
#include <v8-promise.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace v8 {
class Platform;
}

namespace node {
class IsolateData;
class Environment;
} // namespace node

// Stack frames captured for uncaught exceptions and asked for by getCurrentStackTrace.
extern int __jsbStackFrameLimit;

namespace se {

class Class;
class Object;
class ScriptDebugger;

namespace internal {
struct PrivateData;
class ByteObjectCache;
class RecyclingAllocator;
class YoungCollectionPacer;
}

// The process-wide owner of V8: the platform lives as long as the engine; every start builds a new
// isolate, context and global object, every clean-up tears them down. Engine thread only.
class ScriptEngine {
public:
    struct FileOperationDelegate {
        std::function<void(const std::string&, const std::function<void(const uint8_t*, size_t)>&)> readBytes;
        std::function<std::string(const std::string&)> readText;
        std::function<bool(const std::string&)> fileExists;
        std::function<std::string(const std::string&)> getFullPath;

        bool isValid() const { return readBytes && readText && fileExists && getFullPath; }
    };

    using RegisterCallback = bool (*)(Object*);
    using Hook = std::function<void()>;
    // location, message, stack; the strings are valid for the call only.
    using ExceptionCallback = std::function<void(const char*, const char*, const char*)>;

    static ScriptEngine* getInstance();
    // Also shuts V8 down, which cannot be initialised again in this process.
    static void destroyInstance();

    bool start();
    void cleanup();
    bool init();

    bool isValid() const { return _isValid; }
    bool isInCleanup() const { return _isInCleanup; }
    const std::chrono::steady_clock::time_point& getStartTime() const { return _startTime; }
    Object* getGlobalObject() const { return _globalObj; }
    v8::Local<v8::Context> _getContext() const;
    void _setGarbageCollecting(bool isGarbageCollecting) { _isGarbageCollecting = isGarbageCollecting; }
    // True while a finalize binding runs.
    bool isGarbageCollecting() const { return _isGarbageCollecting; }

    // Each list runs once at its moment and is then emptied.
    void addBeforeInitHook(const Hook& hook);
    void addBeforeCleanupHook(const Hook& hook);
    void addAfterCleanupHook(const Hook& hook);
    void addRegisterCallback(RegisterCallback cb);

    // Any thread. Ends the running script and refuses every later one, this VM's and the next's,
    // and releases a debugger wait or pause: the program is ending.
    void requestStop();

    void enableDebugger(const std::string& serverAddr, uint32_t port, bool isWait = false);
    bool isDebuggerEnabled() const { return !_debuggerServerAddr.empty() && _debuggerServerPort > 0; }
    // The debugger implementation used by later starts; set it while no machine runs.
    void setDebugger(std::unique_ptr<ScriptDebugger> debugger);

    // A negative length means a NUL-terminated source; a NUL inside ends it in any case.
    bool evalString(const char* script, int64_t length = -1, Value* ret = nullptr, const char* fileName = nullptr);
    bool runScript(const std::string& path, Value* ret = nullptr);
    void setFileOperationDelegate(const FileOperationDelegate& delegate);
    const FileOperationDelegate& getFileOperationDelegate() const { return _fileOperationDelegate; }

    void garbageCollect();
    // Wrappers of the byte containers scripts passed last (engine thread).
    internal::ByteObjectCache& byteObjectCache() { return *_byteObjectCache; }
    // The array buffer memory of the running isolate; only valid while the engine is.
    internal::RecyclingAllocator& arrayBufferAllocator() { return *_allocator; }
    // Told of every buffer native code makes for a script; only valid while the engine is.
    internal::YoungCollectionPacer& youngCollectionPacer() { return *_youngCollectionPacer; }
    // Runs what V8 posted for this thread, finishing collections among it; the host calls it each frame.
    void runPendingTasks();
    void clearException() {}
    // Inside a binding function: throws a SyntaxError with `message` into the calling script, as
    // a browser does for text it refuses; the binding then returns false.
    void throwSyntaxError(const std::string& message);

    void setExceptionCallback(const ExceptionCallback& cb) { _nativeExceptionCallback = cb; }
    void setJSExceptionCallback(const ExceptionCallback& cb) { _jsExceptionCallback = cb; }
    void callExceptionCallback(const char* location, const char* message, const char* stack);
    // Uncaught errors (compile errors included) reported since the engine was made; a stopped run reports none.
    uint64_t errorReportCount() const { return _errorReportCount; }
    std::string getCurrentStackTrace();

    static void privateDataFinalize(void* nativeObj);
    static void onFatalErrorCallback(const char* location, const char* message);
    static void onOOMErrorCallback(const char* location, bool isHeapOom);
    static void onMessageCallback(v8::Local<v8::Message> message, v8::Local<v8::Value> data);
    static void onPromiseRejectCallback(v8::PromiseRejectMessage msg);
    static void onBeforeCallEntered(v8::Isolate* isolate);
    static void onCollectionBoundary(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags);
    static void onFullCollection(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags, void* allocator);
    // Main thread, once a stop is requested.
    static void endEveryLaterScript(v8::Isolate* isolate);

private:
    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    void installGlobals();
    void replaceConsoleFunctions();
    void startDebugger();
    void stopDebugger();
    bool runRegisterCallbacks();
    void reportErrorToScript(const Value& resourceName, const Value& line, const Value& message,
                             const std::string& stack);

    std::chrono::steady_clock::time_point _startTime;
    std::vector<RegisterCallback> _registerCallbackArray;
    std::vector<Hook> _beforeInitHookArray;
    std::vector<Hook> _beforeCleanupHookArray;
    std::vector<Hook> _afterCleanupHookArray;
    v8::Global<v8::Context> _context;
    std::unique_ptr<v8::Platform> _platform;
    std::unique_ptr<internal::RecyclingAllocator> _allocator;
    std::unique_ptr<internal::YoungCollectionPacer> _youngCollectionPacer;
    v8::Isolate* _isolate;
    Object* _globalObj;
    Value _gcFuncValue;
    Object* _gcFunc;
    FileOperationDelegate _fileOperationDelegate;
    ExceptionCallback _nativeExceptionCallback;
    ExceptionCallback _jsExceptionCallback;
    std::unique_ptr<ScriptDebugger> _debugger;
    std::unique_ptr<internal::ByteObjectCache> _byteObjectCache;
    node::Environment* _debuggerEnv;
    node::IsolateData* _debuggerIsolateData;
    std::thread::id _engineThread;
    std::string _debuggerServerAddr;
    uint32_t _debuggerServerPort;
    bool _isWaitForConnect;
    bool _isValid;
    bool _isGarbageCollecting;
    bool _isInCleanup;
    bool _isErrorHandleWorking;
    bool _isExceptionCallbackWorking = false;
    // Guards _isolate and _debuggerEnv against requestStop from other threads while they change.
    std::mutex _stopMutex;
    std::atomic<bool> _stopRequested{false};
    uint64_t _errorReportCount = 0;
};

// The holder class "__PrivateData", made by every engine start.
extern Class* __jsb_CCPrivateData_class;

} // namespace se
