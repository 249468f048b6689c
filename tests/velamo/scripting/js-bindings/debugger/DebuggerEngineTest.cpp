// The debugger inside the real engine: its records, its start and stop, and how it links.

#include "ios/debugger/LoopbackClient.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/InspectorScriptDebugger.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// A loopback port taken by a listening socket.
class BoundPort {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads back which.
    // Listening is what makes a later attempt to listen on the same port fail.
    BoundPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
    }
    ~BoundPort() { close(fd_); }
    // A copy would close the same descriptor a second time.
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

// Linux lists one entry per thread of the process in this directory. Names starting with a dot are
// the directory's own entries and are not counted.
int threadCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return count;
}

class DebuggerInEngine : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        engine->cleanup();
    }
    // The engine is cleaned up while the debugger is still set, since stopping the agent goes
    // through it. Only then is the debugger switched off and removed, so that the next test starts
    // without one.
    void TearDown() override {
        engine->cleanup();
        engine->enableDebugger("", 0);
        engine->setDebugger(nullptr);
    }
    // Debugger and address must be set before start(), which is when the agent is launched. Each
    // call installs a new debugger object.
    void startWithDebugger(int port) {
        engine->setDebugger(std::make_unique<se::InspectorScriptDebugger>());
        engine->enableDebugger("127.0.0.1", static_cast<uint32_t>(port));
        engine->start();
    }
    // Uses the forced text form so that numbers, booleans and strings can all be compared as text.
    std::string eval(const char* source) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(source, -1, &result));
        return result.toStringForce();
    }

    se::ScriptEngine* engine = nullptr;
};

TEST_F(DebuggerInEngine, ProcessObjectIsHiddenAndShapedAsTheInspectorExpects) {
    // No debugger is set here, so the isolate data and environment made below are the only ones,
    // and the test has to free them itself while the engine still runs.
    engine->start();
    se::AutoHandleScope scope;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::Local<v8::Context> context = engine->_getContext();
    node::IsolateData* data = node::CreateIsolateData(isolate, uv_default_loop());
    const char* argv[] = {"game", "--flag"};
    testing::internal::CaptureStdout();
    node::Environment* env = node::CreateEnvironment(data, context, 2, argv, 0, nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(std::string("libuv version: ") + uv_version_string()));
    EXPECT_EQ(node::Environment::GetCurrent(context), env);
    EXPECT_EQ(eval("typeof process"), "undefined");

    // Scripts cannot reach the process object by themselves, so the test publishes it under a name
    // of its own in order to inspect it.
    context->Global()->Set(context, node::OneByteString(isolate, "__p"), env->process_object()).Check();
    EXPECT_EQ(eval("__p.version + ' ' + __p.versions.node + ' ' + __p.platform + ' ' + __p.argv.join(',') + ' ' + "
                   "__p.execArgv.length"),
              "JSB2.0 SB2.0 macOS game,--flag 0");
    // Object.keys lists only enumerable properties, so _promiseRejectEvent is present but hidden
    // from enumeration, while _events shows up.
    EXPECT_EQ(eval("Object.keys(__p).indexOf('_promiseRejectEvent') + ' ' + (Object.keys(__p).indexOf('_events') >= 0)"),
              "-1 true");
    // Without a prototype, a lookup in _events cannot hit inherited names such as toString.
    EXPECT_EQ(eval("Object.getPrototypeOf(__p._events) === null && __p._promiseRejectEvent.handled === 1"), "true");
    // The property is read-only. In non-strict code such an assignment is ignored silently, so the
    // script goes on and reads the old value.
    EXPECT_EQ(eval("__p.version = 'x'; __p.version"), "JSB2.0");

    // MakeCallback never runs script: nothing here has an async hook to run it under.
    v8::Local<v8::Function> fn = v8::Function::New(context, [](const v8::FunctionCallbackInfo<v8::Value>& info) {
                                     info.GetIsolate()->ThrowError("called");
                                 }).ToLocalChecked();
    EXPECT_TRUE(node::MakeCallback(isolate, env->process_object(), fn, 0, nullptr, {0, 0}).IsEmpty());

    // The environment was created from the isolate data, so it goes first. Afterwards the context
    // must no longer lead to it, and freeing null must be harmless.
    node::FreeEnvironment(env);
    node::FreeIsolateData(data);
    EXPECT_EQ(node::Environment::GetCurrent(context), nullptr);
    node::FreeEnvironment(nullptr);
    node::FreeIsolateData(nullptr);
}

TEST_F(DebuggerInEngine, Utf8ValueGrowsPastItsInlineStorageExactlyWhenNeeded) {
    engine->start();
    se::AutoHandleScope scope;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    // An empty handle yields a readable empty string and not a null pointer.
    node::Utf8Value empty(isolate, v8::Local<v8::Value>());
    EXPECT_STREQ(*empty, "");
    // Room is reserved for the worst case of 3 bytes per character plus the NUL, not for the
    // actual text. 341 characters need 341 * 3 + 1 = 1024 bytes, which just fits the inline
    // storage, while 342 need 1027 and move to the heap, although these letters take one byte
    // each.
    for (const auto& [units, allocated, capacity] : {std::tuple{341, false, 1024u}, std::tuple{342, true, 1027u}}) {
        const std::string text(static_cast<size_t>(units), 'q');
        node::Utf8Value value(isolate, node::OneByteString(isolate, text.c_str()));
        EXPECT_EQ(std::string(*value), text);
        EXPECT_EQ(value.IsAllocated(), allocated) << units;
        EXPECT_EQ(value.capacity(), capacity) << units;
    }
    EXPECT_EQ(node::UncheckedRealloc<char>(static_cast<char*>(std::malloc(8)), 0), nullptr);
}

// libnode exports node:: functions with the very names this debugger defines; calls from either
// side must reach their own copy.
TEST(DebuggerLinkage, OurNodeFunctionsAreOursAndLibnodeKeepsItsOwn) {
    // dlsym searches by mangled name, so each name is paired with the address that this program's
    // own calls use. If the two were the same function, one side would be freeing objects laid out
    // by the other.
    for (const auto& [mangled, ours] :
         {std::pair{"_ZN4node15FreeEnvironmentEPNS_11EnvironmentE", reinterpret_cast<void*>(&node::FreeEnvironment)},
          std::pair{"_ZN4node15FreeIsolateDataEPNS_11IsolateDataE", reinterpret_cast<void*>(&node::FreeIsolateData)}}) {
        void* exported = dlsym(RTLD_DEFAULT, mangled);
        ASSERT_NE(exported, nullptr) << mangled << " is exported by libnode";
        EXPECT_NE(exported, ours) << mangled;
        // dladdr tells which loaded file an address belongs to, which proves more than that the
        // two addresses differ.
        Dl_info exportedInfo{};
        Dl_info ourInfo{};
        ASSERT_NE(dladdr(exported, &exportedInfo), 0);
        ASSERT_NE(dladdr(ours, &ourInfo), 0);
        EXPECT_THAT(exportedInfo.dli_fname, HasSubstr("libnode.so"));
        EXPECT_THAT(ourInfo.dli_fname, ::testing::Not(HasSubstr("libnode")));
    }
}

TEST_F(DebuggerInEngine, RestartsKeepOneWatcherThreadAndASignalBetweenThemDoesNothing) {
    startWithDebugger(freeLoopbackPort());
    // The baseline includes the threads started for the debugger. The same count after the restart
    // means that none of them was left behind or started twice.
    const int threadsInFirstRun = threadCount();
    EXPECT_EQ(eval("1 + 1"), "2");
    engine->cleanup();
    // No agent is registered now: the wake-up finds none. Without the handler it would end the process.
    raise(SIGUSR1);
    // Gives the watcher thread time to deal with the signal before the next agent is registered,
    // so that the wake-up really falls between two runs.
    usleep(100000);
    startWithDebugger(freeLoopbackPort());
    EXPECT_EQ(threadCount(), threadsInFirstRun);
    // This time an agent is registered, and the signal must not disturb a debugger that is already
    // running.
    raise(SIGUSR1);
    EXPECT_EQ(eval("2 + 2"), "4");
}

TEST_F(DebuggerInEngine, PortInUseIsReportedAndScriptsStillRun) {
    // Holds its port until the test ends, so the first start must fail to listen and the later one
    // needs a different port.
    BoundPort taken;
    testing::internal::CaptureStderr();
    startWithDebugger(taken.port());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string port = std::to_string(taken.port());
    EXPECT_THAT(err, HasSubstr("Starting inspector on 127.0.0.1:" + port + " failed: address already in use\n"));
    EXPECT_THAT(err, HasSubstr("[FATAL ERROR]: Port [:" + port +
                               "] is occupied by other processes, try to kill the previous debug process or change "
                               "the port number in `jsb_enable_debugger`.\n"));
    EXPECT_EQ(eval("'still ' + 'running'"), "still running");
    // A failed agent start must leave nothing behind that blocks the next one: after this cleanup
    // the engine starts again with a new debugger.
    engine->cleanup();
    startWithDebugger(freeLoopbackPort());
    EXPECT_EQ(eval("3"), "3");
}

} // namespace
