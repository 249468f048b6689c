#pragma once

#include "inspector_agent.h"
#include "node_debug_options.h"
#include "util.h"

#include "shim/foundation/Thread.h"
#include "velamo/base/WeakPtr.h"

#include <uv.h>
#include <v8-inspector.h>
#include <v8-platform.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <tuple>

namespace node {
class Environment;

namespace inspector {

class InspectorSocketServer;

// kTerminateExecution carries the reply to a Runtime.terminateExecution the IO thread carried out.
enum class InspectorAction { kStartSession, kEndSession, kSendMessage, kTerminateExecution };

enum class TransportAction { kKill, kSendMessage, kStop };

// Joins the script thread and the debugger's IO thread: queues under one lock and wake-ups both ways.
class InspectorIo {
public:
    enum class State { kNew, kAccepting, kConnected, kDone, kError, kShutDown };

    InspectorIo(Environment* env, v8::Platform* platform, const std::string& path, const DebugOptions& options,
                bool waitForConnect);
    ~InspectorIo();
    InspectorIo(const InspectorIo&) = delete;
    InspectorIo& operator=(const InspectorIo&) = delete;

    // Blocks until the server listens; waiting for a frontend, it then serves the frontend's
    // messages until it releases the start (or a stop is requested).
    bool Start();
    void Stop();

    // Script thread.
    void DispatchMessages();
    void Write(TransportAction action, int sessionId, const v8_inspector::StringView& message);
    // False once a stop is requested: the pause must end.
    bool WaitForFrontendMessageWhilePaused();

    // Any thread: releases a wait for the frontend and every pause, for good.
    void RequestStop();

    // IO thread.
    void PostIncomingMessage(InspectorAction action, int sessionId, const std::string& message);
    void ResumeStartup();
    // Ends the script running now (or the next); the session cancels that once it unwinds.
    void TerminateExecution();
    void ServerDone();

    State state() const { return state_; }
    bool wait_for_connect() const { return wait_for_connect_; }
    // The target id of this start: random, so that a page cannot guess the session's address.
    const std::string& target_id() const { return target_id_; }

private:
    template <typename ActionType>
    using MessageQueue =
        std::deque<std::tuple<ActionType, int, std::unique_ptr<v8_inspector::StringBuffer>>>;

    // IO thread only: what the loop's wake-up works on, alive for one run of the thread.
    struct IoThreadState {
        InspectorIo* io;
        InspectorSocketServer* server;
    };

    static void ThreadMain(void* io);
    void ThreadMain();
    static void IoThreadAsyncCb(uv_async_t* async);
    // IO thread: carries out what the script thread queued for the transport.
    void ServeOutgoing(InspectorSocketServer* server);

    template <typename ActionType>
    bool AppendMessage(MessageQueue<ActionType>* queue, ActionType action, int sessionId,
                       std::unique_ptr<v8_inspector::StringBuffer> buffer);
    template <typename ActionType>
    void SwapBehindLock(MessageQueue<ActionType>* vector1, MessageQueue<ActionType>* vector2);
    void NotifyMessageReceived();
    // Script thread: serves the frontend until it releases the start or a stop is requested.
    void WaitForRelease();
    // Script thread: lifts a frontend's termination once the script it ended has unwound.
    void CancelFrontendTermination();

    // Fixed at creation.
    const DebugOptions options_;
    Environment* const env_;
    // The owner, for the script thread; tasks posted from the IO thread carry the weak pointer,
    // since they may run after the agent has gone.
    Agent* const agent_;
    const velamo::WeakPtr<Agent> weak_agent_;
    v8::Platform* const platform_;
    const std::string script_name_;
    const bool wait_for_connect_;
    const std::string target_id_;

    // Guarded by queue_lock_: handed between the script thread and the IO thread.
    Mutex queue_lock_;
    ConditionVariable message_cond_;
    MessageQueue<InspectorAction> incoming_queue_;
    MessageQueue<TransportAction> outgoing_queue_;
    bool released_;
    bool stop_requested_;

    // Set by the IO thread after it terminated execution for the frontend, cleared by the script thread.
    std::atomic<bool> frontend_termination_;

    // Script thread only (the IO thread reports a failed start in state_ before it posts the semaphore).
    State state_;
    // The IO thread works on this object, the environment and the agent: it is joined before they go.
    shim::Thread thread_;
    uv_sem_t thread_start_sem_;
    MessageQueue<InspectorAction> dispatch_queue_;
    bool dispatching_;
    int session_id_;
    std::unique_ptr<InspectorSessionDelegate> session_delegate_;

    // IO thread only, but for uv_async_send on thread_req_, which any thread may call.
    uv_async_t thread_req_;
    // Bounds how long a shut-down waits for clients to answer the closing handshake.
    uv_timer_t kill_timer_;
};

// Text of an inspector string view as UTF-8; an unpaired surrogate gives the empty text.
std::string StringViewToUtf8(const v8_inspector::StringView& view);
// True when the message's "method" member is exactly Runtime.runIfWaitingForDebugger.
bool IsRunIfWaitingForDebugger(const std::string& message);
// For a Runtime.terminateExecution request with an integer id, its success reply; else empty.
std::string TerminateExecutionReply(const std::string& message);
// "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx" from the system's random source.
std::string GenerateID();

} // namespace inspector
} // namespace node
