#pragma once

#include "inspector_agent.h"

#include "velamo/base/WeakPtr.h"

#include <v8-context.h>
#include <v8-inspector.h>
#include <v8-platform.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

namespace node {
class Environment;

namespace inspector {

// A session's channel: connects it to the inspector and hands every message to the delegate.
class ChannelImpl final : public v8_inspector::V8Inspector::Channel {
public:
    ChannelImpl(v8_inspector::V8Inspector* inspector, InspectorSessionDelegate* delegate);
    ~ChannelImpl() override = default;

    void dispatchProtocolMessage(const v8_inspector::StringView& message);
    bool waitForFrontendMessage();

private:
    void sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) override;
    void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override;
    void flushProtocolNotifications() override {}

    InspectorSessionDelegate* const delegate_;
    std::unique_ptr<v8_inspector::V8InspectorSession> session_;
};

// One repeating inspector timer: a delayed task on the script thread's platform queue that posts
// its successor while the handle lives, so it fires while frames are pumped; destroying the handle
// cancels it, and a task already queued then finds it gone.
class InspectorTimerHandle {
public:
    InspectorTimerHandle(v8::Platform* platform, v8::Isolate* isolate, double intervalSeconds,
                         v8_inspector::V8InspectorClient::TimerCallback callback, void* data);
    InspectorTimerHandle(const InspectorTimerHandle&) = delete;
    InspectorTimerHandle& operator=(const InspectorTimerHandle&) = delete;

    // Script thread: runs the callback, which may destroy this handle, then posts the next tick if
    // the handle is still there.
    static void Fire(const velamo::WeakPtr<InspectorTimerHandle>& timer);

private:
    void Schedule();

    v8::Platform* const platform_;
    v8::Isolate* const isolate_;
    const double intervalSeconds_;
    const v8_inspector::V8InspectorClient::TimerCallback callback_;
    void* const data_;
    // Last: queued ticks read the handle as gone before any other member goes.
    velamo::WeakPtrFactory<InspectorTimerHandle> weak_factory_{this};
};

// The embedder side of the V8 inspector: the one context, the one session and the pause loop.
class NodeInspectorClient final : public v8_inspector::V8InspectorClient {
public:
    NodeInspectorClient(Environment* env, v8::Platform* platform);
    ~NodeInspectorClient() override;

    void contextCreated(v8::Local<v8::Context> context, const std::string& name);
    void connectFrontend(InspectorSessionDelegate* delegate);
    void disconnectFrontend();
    void dispatchMessageFromFrontend(const v8_inspector::StringView& message);

    void runMessageLoopOnPause(int contextGroupId) override;
    void quitMessageLoopOnPause() override;
    v8::Local<v8::Context> ensureDefaultContextInGroup(int contextGroupId) override;
    double currentTimeMS() override;
    void startRepeatingTimer(double intervalSeconds, TimerCallback callback, void* data) override;
    void cancelTimer(void* data) override;

    bool isPaused() const { return running_nested_loop_; }
    size_t timerCount() const { return timers_.size(); }

private:
    Environment* const env_;
    v8::Platform* const platform_;
    bool terminated_;
    bool running_nested_loop_;
    std::unique_ptr<v8_inspector::V8Inspector> client_;
    std::unique_ptr<ChannelImpl> channel_;
    std::unordered_map<void*, std::unique_ptr<InspectorTimerHandle>> timers_;
};

} // namespace inspector
} // namespace node
