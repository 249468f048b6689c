#include "NodeInspectorClient.h"

#include "env.h"
#include "util.h"

#include <libplatform/libplatform.h>
#include <uv.h>

namespace node {
namespace inspector {

namespace {

constexpr int kContextGroupId = 1;

class RepeatingTimerTask final : public v8::Task {
public:
    explicit RepeatingTimerTask(std::shared_ptr<InspectorTimerHandle::State> state) : state_(std::move(state)) {}
    void Run() override {
        if (state_->cancelled) {
            return;
        }
        state_->callback(state_->data);
        if (!state_->cancelled) {
            InspectorTimerHandle::Schedule(state_);
        }
    }

private:
    std::shared_ptr<InspectorTimerHandle::State> state_;
};

} // namespace

ChannelImpl::ChannelImpl(v8_inspector::V8Inspector* inspector, InspectorSessionDelegate* delegate)
    : delegate_(delegate) {
    session_ = inspector->connect(kContextGroupId, this, v8_inspector::StringView());
}

void ChannelImpl::dispatchProtocolMessage(const v8_inspector::StringView& message) {
    session_->dispatchProtocolMessage(message);
}

bool ChannelImpl::waitForFrontendMessage() { return delegate_->WaitForFrontendMessageWhilePaused(); }

void ChannelImpl::sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer> message) {
    delegate_->SendMessageToFrontend(message->string());
}

void ChannelImpl::sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) {
    delegate_->SendMessageToFrontend(message->string());
}

InspectorTimerHandle::InspectorTimerHandle(v8::Platform* platform, v8::Isolate* isolate, double intervalSeconds,
                                           v8_inspector::V8InspectorClient::TimerCallback callback, void* data)
    : state_(std::make_shared<State>(State{platform, isolate, intervalSeconds, callback, data})) {
    Schedule(state_);
}

// A task already queued keeps the state alive and finds it cancelled.
InspectorTimerHandle::~InspectorTimerHandle() { state_->cancelled = true; }

void InspectorTimerHandle::Schedule(const std::shared_ptr<State>& state) {
    // Whole milliseconds, as the inspector's intervals are meant.
    const double seconds = static_cast<double>(static_cast<int64_t>(state->intervalSeconds * 1000)) / 1000.0;
    state->platform->GetForegroundTaskRunner(state->isolate)
        ->PostDelayedTask(std::make_unique<RepeatingTimerTask>(state), seconds);
}

NodeInspectorClient::NodeInspectorClient(Environment* env, v8::Platform* platform)
    : env_(env), platform_(platform), terminated_(false), running_nested_loop_(false) {
    client_ = v8_inspector::V8Inspector::create(env->isolate(), this);
}

NodeInspectorClient::~NodeInspectorClient() {
    timers_.clear();
    channel_.reset();
    client_.reset();
}

void NodeInspectorClient::contextCreated(v8::Local<v8::Context> context, const std::string& name) {
    std::unique_ptr<v8_inspector::StringBuffer> nameBuffer = Utf8ToStringView(name);
    v8_inspector::V8ContextInfo info(context, kContextGroupId, nameBuffer->string());
    client_->contextCreated(info);
}

void NodeInspectorClient::connectFrontend(InspectorSessionDelegate* delegate) {
    CHECK_EQ(channel_, nullptr);
    channel_ = std::make_unique<ChannelImpl>(client_.get(), delegate);
}

void NodeInspectorClient::disconnectFrontend() {
    quitMessageLoopOnPause();
    channel_.reset();
}

void NodeInspectorClient::dispatchMessageFromFrontend(const v8_inspector::StringView& message) {
    CHECK_NE(channel_, nullptr);
    channel_->dispatchProtocolMessage(message);
}

void NodeInspectorClient::runMessageLoopOnPause(int) {
    CHECK_NE(channel_, nullptr);
    if (running_nested_loop_) {
        return;
    }
    terminated_ = false;
    running_nested_loop_ = true;
    // terminated_ is tested before each wait: a disconnect inside a pump releases the channel.
    while (!terminated_) {
        if (!channel_->waitForFrontendMessage()) {
            // The program is ending: the paused script is ended where it stands, not resumed.
            env_->isolate()->TerminateExecution();
            break;
        }
        while (v8::platform::PumpMessageLoop(platform_, env_->isolate())) {
        }
    }
    terminated_ = false;
    running_nested_loop_ = false;
}

void NodeInspectorClient::quitMessageLoopOnPause() { terminated_ = true; }

v8::Local<v8::Context> NodeInspectorClient::ensureDefaultContextInGroup(int) { return env_->context(); }

double NodeInspectorClient::currentTimeMS() { return static_cast<double>(uv_hrtime()) / 1000000.0; }

void NodeInspectorClient::startRepeatingTimer(double intervalSeconds, TimerCallback callback, void* data) {
    if (timers_.count(data) != 0) {
        return;
    }
    timers_.emplace(data, std::make_unique<InspectorTimerHandle>(platform_, env_->isolate(), intervalSeconds,
                                                                 callback, data));
}

void NodeInspectorClient::cancelTimer(void* data) { timers_.erase(data); }

} // namespace inspector
} // namespace node
