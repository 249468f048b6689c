/*
 * Joins V8's inspector to a debugging front end: incoming messages pass through the client to the
 * channel's session, and responses and notifications leave through the delegate. While a script is
 * paused, a nested loop alternates between waiting for the front end and running platform tasks
 * until terminated_ is set. Repeating timers are delayed tasks on the isolate's foreground queue,
 * owned by the client. A front end must be connected before a message is dispatched or a pause
 * begins.
 */
#include "NodeInspectorClient.h"

#include "env.h"
#include "util.h"

#include <libplatform/libplatform.h>
#include <uv.h>

namespace node {
namespace inspector {

namespace {

// The session and the context must be registered under the same group, or the session would not
// see the context.
constexpr int kContextGroupId = 1;

// Script thread: the timer may have been cancelled since this tick was posted.
class RepeatingTimerTask final : public v8::Task {
public:
    explicit RepeatingTimerTask(velamo::WeakPtr<InspectorTimerHandle> timer) : timer_(std::move(timer)) {}
    void Run() override { InspectorTimerHandle::Fire(timer_); }

private:
    velamo::WeakPtr<InspectorTimerHandle> timer_;
};

} // namespace

ChannelImpl::ChannelImpl(v8_inspector::V8Inspector* inspector, InspectorSessionDelegate* delegate)
    : delegate_(delegate) {
    session_ = inspector->connect(kContextGroupId, this, v8_inspector::StringView());
}

void ChannelImpl::dispatchProtocolMessage(const v8_inspector::StringView& message) {
    session_->dispatchProtocolMessage(message);
}

// False makes the pause loop terminate the running script.
bool ChannelImpl::waitForFrontendMessage() { return delegate_->WaitForFrontendMessageWhilePaused(); }

void ChannelImpl::sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer> message) {
    delegate_->SendMessageToFrontend(message->string());
}

void ChannelImpl::sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) {
    delegate_->SendMessageToFrontend(message->string());
}

InspectorTimerHandle::InspectorTimerHandle(v8::Platform* platform, v8::Isolate* isolate, double intervalSeconds,
                                           v8_inspector::V8InspectorClient::TimerCallback callback, void* data)
    : platform_(platform), isolate_(isolate), intervalSeconds_(intervalSeconds), callback_(callback), data_(data) {
    Schedule();
}

void InspectorTimerHandle::Fire(const velamo::WeakPtr<InspectorTimerHandle>& timer) {
    InspectorTimerHandle* handle = timer.get();
    if (handle == nullptr) {
        return;
    }
    handle->callback_(handle->data_);
    // Read again: the callback may have cancelled the timer, which destroys the handle.
    if (InspectorTimerHandle* still = timer.get()) {
        still->Schedule();
    }
}

// Posts one tick that holds only a weak reference. The cast drops the fraction: 0.0125 s becomes
// 12 ms, and an interval under 1 ms becomes a delay of 0.
void InspectorTimerHandle::Schedule() {
    // Whole milliseconds, as the inspector's intervals are meant.
    const double seconds = static_cast<double>(static_cast<int64_t>(intervalSeconds_ * 1000)) / 1000.0;
    platform_->GetForegroundTaskRunner(isolate_)
        ->PostDelayedTask(std::make_unique<RepeatingTimerTask>(weak_factory_.getWeakPtr()), seconds);
}

NodeInspectorClient::NodeInspectorClient(Environment* env, v8::Platform* platform)
    : env_(env), platform_(platform), terminated_(false), running_nested_loop_(false) {
    client_ = v8_inspector::V8Inspector::create(env->isolate(), this);
}

NodeInspectorClient::~NodeInspectorClient() {
    // Timers and the session go before the inspector they work with; the session must not outlive
    // it.
    timers_.clear();
    channel_.reset();
    client_.reset();
}

void NodeInspectorClient::contextCreated(v8::Local<v8::Context> context, const std::string& name) {
    // Kept in a local because the context info holds only a view of the name.
    std::unique_ptr<v8_inspector::StringBuffer> nameBuffer = Utf8ToStringView(name);
    v8_inspector::V8ContextInfo info(context, kContextGroupId, nameBuffer->string());
    client_->contextCreated(info);
}

void NodeInspectorClient::connectFrontend(InspectorSessionDelegate* delegate) {
    // One front end at a time: a second connect without a disconnect aborts.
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
    // A pause reported while the loop runs returns at once and leaves the outer loop in charge.
    if (running_nested_loop_) {
        return;
    }
    // Clears a quit raised outside a pause, as disconnectFrontend sets the flag whether or not a
    // loop runs; otherwise this pause would end at once.
    terminated_ = false;
    running_nested_loop_ = true;
    // terminated_ is tested before each wait: a disconnect inside a pump releases the channel.
    while (!terminated_) {
        if (!channel_->waitForFrontendMessage()) {
            // The program is ending: the paused script is ended where it stands, not resumed.
            env_->isolate()->TerminateExecution();
            break;
        }
        // Runs ready tasks until none is left, so a quit raised by one task takes effect after the
        // others have run.
        while (v8::platform::PumpMessageLoop(platform_, env_->isolate())) {
        }
    }
    terminated_ = false;
    running_nested_loop_ = false;
}

void NodeInspectorClient::quitMessageLoopOnPause() { terminated_ = true; }

v8::Local<v8::Context> NodeInspectorClient::ensureDefaultContextInGroup(int) { return env_->context(); }

// The clock counts nanoseconds: 2,500,000 becomes 2.5.
double NodeInspectorClient::currentTimeMS() { return static_cast<double>(uv_hrtime()) / 1000000.0; }

void NodeInspectorClient::startRepeatingTimer(double intervalSeconds, TimerCallback callback, void* data) {
    // The data pointer identifies a timer; a repeated start keeps the first interval and callback.
    if (timers_.count(data) != 0) {
        return;
    }
    timers_.emplace(data, std::make_unique<InspectorTimerHandle>(platform_, env_->isolate(), intervalSeconds,
                                                                 callback, data));
}

// Destroying the handle is the cancellation; an unknown pointer changes nothing.
void NodeInspectorClient::cancelTimer(void* data) { timers_.erase(data); }

} // namespace inspector
} // namespace node
