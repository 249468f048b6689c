// Wake-ups that outlive what they were meant for: a message or a start request still queued for an
// agent that is gone, and inspector timer ticks still queued for a cancelled timer.

#include "ios/debugger/LoopbackClient.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/ScriptDebugger.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/NodeInspectorClient.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/node.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kTimeoutMs = 20000;
// Time for the IO or watcher thread to queue its wake-ups; shorter only makes a run prove less.
constexpr auto kQueueTime = std::chrono::milliseconds(500);

// The one target's id in a /json/list answer, or empty.
std::string targetIdIn(const std::string& list) {
    const std::string key = "\"id\": \"";
    const size_t start = list.find(key);
    const size_t end = start == std::string::npos ? start : list.find('"', start + key.size());
    return end == std::string::npos ? "" : list.substr(start + key.size(), end - start - key.size());
}

// Hands over the engine's platform and runs no debugger of its own: the tests drive one themselves.
class PlatformOnlyDebugger final : public se::ScriptDebugger {
public:
    explicit PlatformOnlyDebugger(v8::Platform** platform) : platform_(platform) {}
    node::IsolateData* createIsolateData(v8::Isolate*) override { return nullptr; }
    node::Environment* createEnvironment(node::IsolateData*, v8::Local<v8::Context>) override { return nullptr; }
    bool startAgent(node::Environment*, v8::Platform* platform, const std::string&, const Options&) override {
        *platform_ = platform;
        return true;
    }
    void stopAgent(node::Environment*) override {}
    void cleanupHandles(node::Environment*) override {}
    void freeEnvironment(node::Environment*) override {}
    void freeIsolateData(node::IsolateData*) override {}

private:
    v8::Platform** const platform_;
};

class DebuggerLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        engine->cleanup();
        engine->setDebugger(std::make_unique<PlatformOnlyDebugger>(&platform));
        engine->enableDebugger("127.0.0.1", 1);
        engine->start();
        ASSERT_NE(platform, nullptr);
        port = freeLoopbackPort();
    }
    void TearDown() override {
        engine->cleanup();
        engine->enableDebugger("", 0);
        engine->setDebugger(nullptr);
    }

    // An environment of our own on the engine's context, its agent started with or without the IO.
    node::Environment* startEnvironment(bool serve) {
        data = node::CreateIsolateData(v8::Isolate::GetCurrent(), uv_default_loop());
        node::Environment* env = node::CreateEnvironment(data, engine->_getContext(), 0, nullptr, 0, nullptr);
        node::DebugOptions options;
        options.set_inspector_enabled(serve);
        options.set_host_name("127.0.0.1");
        options.set_port(port);
        EXPECT_TRUE(env->inspector_agent()->Start(platform, "", options));
        return env;
    }
    void freeEnvironment(node::Environment* env) {
        env->inspector_agent()->Stop();
        node::FreeEnvironment(env);
        node::FreeIsolateData(data);
    }
    // What a frame does: a script long enough to reach an interrupt check, then the platform's tasks.
    void runFrame() {
        se::Value result;
        EXPECT_TRUE(engine->evalString("var n = 0; for (var i = 0; i < 100000; ++i) { n += i; } n", -1, &result));
        EXPECT_EQ(result.toNumber(), 4999950000.0);
        engine->runPendingTasks();
    }

    se::ScriptEngine* engine = nullptr;
    v8::Platform* platform = nullptr;
    node::IsolateData* data = nullptr;
    int port = 0;
};

TEST_F(DebuggerLifetime, AMessageQueuedForAnAgentThatIsGoneIsDropped) {
    se::AutoHandleScope scope;
    node::Environment* env = startEnvironment(true);
    std::atomic<bool> sent{false};
    std::thread client([&] {
        LoopbackClient list(port);
        list.send("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        const std::string target = targetIdIn(list.readHttpResponse(kTimeoutMs));
        LoopbackClient session(port);
        if (!target.empty() && session.upgrade("/" + target).find("101") != std::string::npos) {
            session.sendFrame(0x81, evaluateMessage(1, "1"));
        }
        sent = true;
        session.closedWithin(kTimeoutMs);
    });
    // The script thread pumps nothing meanwhile: the session's wake-ups stay queued, and the stop
    // itself serves its start and its message, whose reply has no transport left to go to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!sent && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(kQueueTime);
    freeEnvironment(env);
    client.join();
    runFrame();
}

TEST_F(DebuggerLifetime, ASignalsStartRequestForAnAgentThatIsGoneStartsNothing) {
    se::AutoHandleScope scope;
    node::Environment* env = startEnvironment(false);
    raise(SIGUSR1);
    std::this_thread::sleep_for(kQueueTime);
    freeEnvironment(env);
    runFrame();
    EXPECT_FALSE(LoopbackClient(port).connected());
}

// A timer whose callback counts its ticks and may cancel the timer from inside one.
struct CountedTimer {
    int ticks = 0;
    bool cancelOnTick = false;
    std::unique_ptr<node::inspector::InspectorTimerHandle> handle;

    static void Tick(void* data) {
        auto* timer = static_cast<CountedTimer*>(data);
        ++timer->ticks;
        if (timer->cancelOnTick) {
            timer->handle.reset();
        }
    }
};

TEST_F(DebuggerLifetime, ACancelledTimersQueuedTickDoesNothing) {
    // Cancelled before its first tick is due, and from inside its first tick.
    for (const auto& [cancelBefore, cancelOnTick, ticksAfterTwoFrames] :
         {std::tuple{true, false, 0}, std::tuple{false, true, 1}}) {
        CountedTimer timer;
        timer.cancelOnTick = cancelOnTick;
        timer.handle = std::make_unique<node::inspector::InspectorTimerHandle>(
            platform, v8::Isolate::GetCurrent(), 0.001, CountedTimer::Tick, &timer);
        if (cancelBefore) {
            timer.handle.reset();
        }
        for (int frame = 0; frame < 2; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            engine->runPendingTasks();
        }
        EXPECT_EQ(timer.ticks, ticksAfterTwoFrames) << cancelBefore << cancelOnTick;
        timer.handle.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine->runPendingTasks();
        EXPECT_EQ(timer.ticks, ticksAfterTwoFrames) << cancelBefore << cancelOnTick;
    }
}

} // namespace
