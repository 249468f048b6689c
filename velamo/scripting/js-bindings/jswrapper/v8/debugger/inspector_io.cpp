#include "inspector_io.h"

#include "env.h"
#include "inspector_socket_server.h"

#include "velamo/base/vlUTF8.h"

#include <rapidjson/document.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace node {
namespace inspector {

namespace {

constexpr char kRunIfWaitingMethod[] = "Runtime.runIfWaitingForDebugger";
constexpr char kTerminateExecutionMethod[] = "Runtime.terminateExecution";
// A client that does not answer the closing handshake must not hold up the engine's clean-up.
constexpr uint64_t kCloseHandshakeTimeoutMs = 2000;

std::string ScriptPath(uv_loop_t* loop, const std::string& script_name) {
    std::string script_path;
    if (!script_name.empty()) {
        uv_fs_t req;
        req.ptr = nullptr;
        if (0 == uv_fs_realpath(loop, &req, script_name.c_str(), nullptr)) {
            CHECK_NE(req.ptr, nullptr);
            script_path = std::string(static_cast<char*>(req.ptr));
        }
        uv_fs_req_cleanup(&req);
    }
    return script_path;
}

std::string GetProcessTitle() {
    char title[2048];
    if (uv_get_process_title(title, sizeof(title)) != 0) {
        return "Node.js";
    }
    return title;
}

void HandleSyncCloseCb(uv_handle_t* handle) { *static_cast<bool*>(handle->data) = true; }

int CloseAsyncAndLoop(uv_async_t* handle) {
    bool is_closed = false;
    handle->data = &is_closed;
    uv_close(reinterpret_cast<uv_handle_t*>(handle), HandleSyncCloseCb);
    while (!is_closed) {
        uv_run(handle->loop, UV_RUN_ONCE);
    }
    handle->data = nullptr;
    return uv_loop_close(handle->loop);
}

void DispatchMessagesOf(Agent* agent) {
    InspectorIo* io = agent != nullptr ? agent->io() : nullptr;
    if (io != nullptr) {
        io->DispatchMessages();
    }
}

// Script thread, between frames: the agent may have gone since the IO thread posted this.
class DispatchMessagesTask final : public v8::Task {
public:
    explicit DispatchMessagesTask(velamo::WeakPtr<Agent> agent) : agent_(std::move(agent)) {}
    void Run() override { DispatchMessagesOf(agent_.get()); }

private:
    velamo::WeakPtr<Agent> agent_;
};

// Script thread, inside a running script: the agent is looked up, never carried.
void InterruptCallback(v8::Isolate* isolate, void*) { DispatchMessagesOf(Agent::OfRunningScript(isolate)); }

// IO thread: the server's view of the one target and the road of incoming messages.
class InspectorIoDelegate final : public SocketServerDelegate {
public:
    InspectorIoDelegate(InspectorIo* io, const std::string& script_path, const std::string& script_name,
                        bool wait)
        : io_(io), connected_(false), script_name_(script_name), script_path_(script_path),
          target_id_(io->target_id()), waiting_for_frontend_(wait) {}

    bool StartSession(int session_id, const std::string&) override {
        if (connected_) {
            return false;
        }
        connected_ = true;
        io_->PostIncomingMessage(InspectorAction::kStartSession, session_id, "");
        return true;
    }

    void MessageReceived(int session_id, const std::string& message) override {
        if (waiting_for_frontend_ && IsRunIfWaitingForDebugger(message)) {
            waiting_for_frontend_ = false;
            io_->ResumeStartup();
        }
        // Here, not on the script thread: that thread may be the one running the script to end.
        const std::string reply = TerminateExecutionReply(message);
        if (!reply.empty()) {
            io_->TerminateExecution();
            io_->PostIncomingMessage(InspectorAction::kTerminateExecution, session_id, reply);
            return;
        }
        io_->PostIncomingMessage(InspectorAction::kSendMessage, session_id, message);
    }

    void EndSession(int session_id) override {
        connected_ = false;
        io_->PostIncomingMessage(InspectorAction::kEndSession, session_id, "");
    }

    std::vector<std::string> GetTargetIds() override { return {target_id_}; }
    std::string GetTargetTitle(const std::string&) override {
        return script_name_.empty() ? GetProcessTitle() : script_name_;
    }
    std::string GetTargetUrl(const std::string&) override { return "file://" + script_path_; }
    void ServerDone() override { io_->ServerDone(); }

private:
    InspectorIo* io_;
    bool connected_;
    std::string script_name_;
    std::string script_path_;
    const std::string target_id_;
    bool waiting_for_frontend_;
};

// Script thread: what the session client sees of the IO side.
class IoSessionDelegate final : public InspectorSessionDelegate {
public:
    explicit IoSessionDelegate(InspectorIo* io) : io_(io) {}
    bool WaitForFrontendMessageWhilePaused() override { return io_->WaitForFrontendMessageWhilePaused(); }
    void SendMessageToFrontend(const v8_inspector::StringView& message) override {
        io_->Write(TransportAction::kSendMessage, io_session_id(), message);
    }
    void set_session_id(int id) { session_id_ = id; }
    int io_session_id() const { return session_id_; }

private:
    InspectorIo* io_;
    int session_id_ = 0;
};

} // namespace

std::string StringViewToUtf8(const v8_inspector::StringView& view) {
    if (view.is8Bit()) {
        return std::string(reinterpret_cast<const char*>(view.characters8()), view.length());
    }
    const std::u16string utf16(reinterpret_cast<const char16_t*>(view.characters16()), view.length());
    std::string result;
    if (!velamo::StringUtils::UTF16ToUTF8(utf16, result)) {
        return std::string();
    }
    return result;
}

namespace {

// The request's "method" member, empty when there is none; `document` keeps the parse.
std::string MethodOf(const std::string& message, rapidjson::Document* document) {
    // Iterative parsing: a frontend's nesting depth cannot exhaust this thread's stack.
    document->Parse<rapidjson::kParseIterativeFlag>(message.data(), message.size());
    if (document->HasParseError() || !document->IsObject()) {
        return std::string();
    }
    const auto method = document->FindMember("method");
    if (method == document->MemberEnd() || !method->value.IsString()) {
        return std::string();
    }
    return std::string(method->value.GetString(), method->value.GetStringLength());
}

} // namespace

bool IsRunIfWaitingForDebugger(const std::string& message) {
    rapidjson::Document document;
    return MethodOf(message, &document) == kRunIfWaitingMethod;
}

std::string TerminateExecutionReply(const std::string& message) {
    rapidjson::Document document;
    if (MethodOf(message, &document) != kTerminateExecutionMethod) {
        return std::string();
    }
    const auto id = document.FindMember("id");
    if (id == document.MemberEnd() || !id->value.IsInt64()) {
        return std::string();
    }
    return "{\"id\":" + std::to_string(id->value.GetInt64()) + ",\"result\":{}}";
}

std::string GenerateID() {
    uint16_t buffer[8];
    CHECK_EQ(0, uv_random(nullptr, nullptr, buffer, sizeof(buffer), 0, nullptr));
    char uuid[256];
    std::snprintf(uuid, sizeof(uuid), "%04x%04x-%04x-%04x-%04x-%04x%04x%04x", buffer[0], buffer[1], buffer[2],
                  (buffer[3] & 0x0fff) | 0x4000, (buffer[4] & 0x3fff) | 0x8000, buffer[5], buffer[6], buffer[7]);
    return uuid;
}

InspectorIo::InspectorIo(Environment* env, v8::Platform* platform, const std::string& path,
                         const DebugOptions& options, bool wait_for_connect)
    : options_(options), env_(env), agent_(env->inspector_agent()), weak_agent_(agent_->weak_ptr()),
      platform_(platform), script_name_(path), wait_for_connect_(wait_for_connect), target_id_(GenerateID()),
      released_(false), stop_requested_(false), frontend_termination_(false), state_(State::kNew), thread_(),
      dispatching_(false), session_id_(0), thread_req_(), kill_timer_() {
    CHECK_EQ(0, uv_sem_init(&thread_start_sem_, 0));
}

InspectorIo::~InspectorIo() {
    // Stop (or a failed Start) joins the IO thread: it must not outlive what it works on.
    CHECK(!thread_.joinable());
    uv_sem_destroy(&thread_start_sem_);
}

bool InspectorIo::Start() {
    CHECK_EQ(state_, State::kNew);
    if (!thread_.start("debugger io", [this] { InspectorIo::ThreadMain(this); })) {
        // As a server that cannot start: the agent keeps the failed IO and the game runs on.
        std::fprintf(stderr, "Starting inspector on %s:%d failed: %s\n", options_.host_name().c_str(), options_.port(),
                     std::strerror(thread_.error()));
        std::fflush(stderr);
        state_ = State::kError;
        return false;
    }
    uv_sem_wait(&thread_start_sem_);
    if (state_ == State::kError) {
        // The thread ends right after it reported the failure.
        thread_.join();
        return false;
    }
    state_ = State::kAccepting;
    if (wait_for_connect_) {
        WaitForRelease();
    }
    return true;
}

void InspectorIo::WaitForRelease() {
    for (;;) {
        bool done = false;
        {
            Mutex::ScopedLock scoped_lock(queue_lock_);
            while (incoming_queue_.empty() && !released_ && !stop_requested_) {
                message_cond_.Wait(scoped_lock);
            }
            done = released_ || stop_requested_;
        }
        // Everything the frontend sent before its release is served before any script runs.
        DispatchMessages();
        if (done) {
            return;
        }
    }
}

void InspectorIo::ResumeStartup() {
    Mutex::ScopedLock scoped_lock(queue_lock_);
    released_ = true;
    message_cond_.Broadcast(scoped_lock);
}

void InspectorIo::RequestStop() {
    Mutex::ScopedLock scoped_lock(queue_lock_);
    stop_requested_ = true;
    message_cond_.Broadcast(scoped_lock);
}

void InspectorIo::TerminateExecution() {
    env_->isolate()->TerminateExecution();
    frontend_termination_.store(true);
}

void InspectorIo::CancelFrontendTermination() {
    if (!frontend_termination_.exchange(false)) {
        return;
    }
    // A stop's termination must stay: the debugger hears of a stop before any script is ended for it.
    Mutex::ScopedLock scoped_lock(queue_lock_);
    if (!stop_requested_) {
        env_->isolate()->CancelTerminateExecution();
    }
}

void InspectorIo::Stop() {
    CHECK(state_ == State::kAccepting || state_ == State::kConnected);
    Write(TransportAction::kKill, 0, v8_inspector::StringView());
    thread_.join();
    state_ = State::kShutDown;
    DispatchMessages();
}

void InspectorIo::ThreadMain(void* io) { static_cast<InspectorIo*>(io)->ThreadMain(); }

void InspectorIo::ThreadMain() {
    // A client that hangs up while a reply is being written must not end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    CHECK_EQ(0, pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr));
    uv_loop_t loop;
    loop.data = nullptr;
    int err = uv_loop_init(&loop);
    CHECK_EQ(err, 0);
    thread_req_.data = nullptr;
    err = uv_async_init(&loop, &thread_req_, IoThreadAsyncCb);
    CHECK_EQ(err, 0);
    const std::string script_path = ScriptPath(&loop, script_name_);
    InspectorIoDelegate delegate(this, script_path, script_name_, wait_for_connect_);
    InspectorSocketServer server(&delegate, &loop, options_.host_name(), options_.port(), stderr);
    IoThreadState thread_state{this, &server};
    thread_req_.data = &thread_state;
    if (!server.Start()) {
        state_ = State::kError;
        CHECK_EQ(0, CloseAsyncAndLoop(&thread_req_));
        uv_sem_post(&thread_start_sem_);
        return;
    }
    CHECK_EQ(0, uv_timer_init(&loop, &kill_timer_));
    kill_timer_.data = &server;
    uv_sem_post(&thread_start_sem_);
    uv_run(&loop, UV_RUN_DEFAULT);
    thread_req_.data = nullptr;
    CHECK_EQ(uv_loop_close(&loop), 0);
}

void InspectorIo::IoThreadAsyncCb(uv_async_t* async) {
    const auto* state = static_cast<const IoThreadState*>(async->data);
    if (state != nullptr) {
        state->io->ServeOutgoing(state->server);
    }
}

void InspectorIo::ServeOutgoing(InspectorSocketServer* server) {
    MessageQueue<TransportAction> outgoing;
    SwapBehindLock(&outgoing_queue_, &outgoing);
    for (const auto& outgoing_message : outgoing) {
        switch (std::get<0>(outgoing_message)) {
        case TransportAction::kKill:
            server->TerminateConnections();
            server->Stop(nullptr);
            uv_timer_start(&kill_timer_,
                           [](uv_timer_t* timer) {
                               static_cast<InspectorSocketServer*>(timer->data)->ForceCloseConnections();
                           },
                           kCloseHandshakeTimeoutMs, 0);
            break;
        case TransportAction::kStop:
            server->Stop(nullptr);
            break;
        case TransportAction::kSendMessage:
            server->Send(std::get<1>(outgoing_message), StringViewToUtf8(std::get<2>(outgoing_message)->string()));
            break;
        }
    }
}

void InspectorIo::ServerDone() {
    uv_close(reinterpret_cast<uv_handle_t*>(&thread_req_), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&kill_timer_), nullptr);
}

template <typename ActionType>
bool InspectorIo::AppendMessage(MessageQueue<ActionType>* queue, ActionType action, int session_id,
                                std::unique_ptr<v8_inspector::StringBuffer> buffer) {
    Mutex::ScopedLock scoped_lock(queue_lock_);
    const bool trigger_pumping = queue->empty();
    queue->push_back(std::make_tuple(action, session_id, std::move(buffer)));
    return trigger_pumping;
}

template <typename ActionType>
void InspectorIo::SwapBehindLock(MessageQueue<ActionType>* vector1, MessageQueue<ActionType>* vector2) {
    Mutex::ScopedLock scoped_lock(queue_lock_);
    vector1->swap(*vector2);
}

void InspectorIo::NotifyMessageReceived() {
    Mutex::ScopedLock scoped_lock(queue_lock_);
    message_cond_.Broadcast(scoped_lock);
}

void InspectorIo::PostIncomingMessage(InspectorAction action, int session_id, const std::string& message) {
    // The first message of a burst wakes the script thread; the rest ride on the same wake-up.
    if (AppendMessage(&incoming_queue_, action, session_id, Utf8ToStringView(message))) {
        v8::Isolate* isolate = env_->isolate();
        // Reaches a script thread between frames: the host pumps the platform's queue.
        platform_->GetForegroundTaskRunner(isolate)->PostTask(std::make_unique<DispatchMessagesTask>(weak_agent_));
        // Reaches a script thread busy in a long script, which pumps nothing until it returns.
        isolate->RequestInterrupt(InterruptCallback, nullptr);
    }
    // Reaches a script thread blocked for the frontend: in a pause, or in a start that waits for it.
    NotifyMessageReceived();
}

bool InspectorIo::WaitForFrontendMessageWhilePaused() {
    dispatching_ = false;
    Mutex::ScopedLock scoped_lock(queue_lock_);
    if (incoming_queue_.empty() && !stop_requested_) {
        message_cond_.Wait(scoped_lock);
    }
    return !stop_requested_;
}

void InspectorIo::DispatchMessages() {
    if (dispatching_) {
        return;
    }
    dispatching_ = true;
    bool had_messages = true;
    while (had_messages) {
        if (dispatch_queue_.empty()) {
            SwapBehindLock(&incoming_queue_, &dispatch_queue_);
        }
        had_messages = !dispatch_queue_.empty();
        while (!dispatch_queue_.empty()) {
            auto task = std::move(dispatch_queue_.front());
            dispatch_queue_.pop_front();
            const InspectorAction action = std::get<0>(task);
            switch (action) {
            case InspectorAction::kStartSession: {
                CHECK_EQ(session_delegate_, nullptr);
                session_id_ = std::get<1>(task);
                if (state_ != State::kShutDown) {
                    state_ = State::kConnected;
                }
                std::fprintf(stdout, "Debugger attached.\n");
                std::fflush(stdout);
                auto delegate = std::make_unique<IoSessionDelegate>(this);
                delegate->set_session_id(session_id_);
                session_delegate_ = std::move(delegate);
                agent_->Connect(session_delegate_.get());
                break;
            }
            case InspectorAction::kEndSession:
                CHECK_NE(session_delegate_, nullptr);
                state_ = state_ == State::kShutDown ? State::kDone : State::kAccepting;
                agent_->Disconnect();
                session_delegate_.reset();
                break;
            case InspectorAction::kSendMessage:
                agent_->Dispatch(std::get<2>(task)->string());
                CancelFrontendTermination();
                break;
            case InspectorAction::kTerminateExecution:
                // The script it ended has unwound by now: one reply, and the game goes on.
                CancelFrontendTermination();
                Write(TransportAction::kSendMessage, std::get<1>(task), std::get<2>(task)->string());
                break;
            }
        }
    }
    dispatching_ = false;
}

void InspectorIo::Write(TransportAction action, int session_id, const v8_inspector::StringView& inspector_message) {
    // Once the IO thread is joined its loop is gone: a session that attached just before the stop
    // may still answer while Stop serves what was left queued.
    if (!thread_.joinable()) {
        return;
    }
    AppendMessage(&outgoing_queue_, action, session_id, v8_inspector::StringBuffer::create(inspector_message));
    const int err = uv_async_send(&thread_req_);
    CHECK_EQ(0, err);
}

} // namespace inspector
} // namespace node
