#pragma once

#include "node_debug_options.h"

#include "velamo/base/WeakPtr.h"

#include <v8-inspector.h>
#include <v8-platform.h>

#include <memory>
#include <mutex>
#include <string>

namespace node {
class Environment;

namespace inspector {

class InspectorIo;
class NodeInspectorClient;

// How a session reaches the IO side: the pause loop's wait and every outgoing message.
class InspectorSessionDelegate {
public:
    virtual ~InspectorSessionDelegate() = default;
    // Blocks until an incoming action is queued; false once a stop is requested.
    virtual bool WaitForFrontendMessageWhilePaused() = 0;
    virtual void SendMessageToFrontend(const v8_inspector::StringView& message) = 0;
};

// UTF-8 to the inspector's 16-bit text; text that is not valid UTF-8 gives an empty buffer.
std::unique_ptr<v8_inspector::StringBuffer> Utf8ToStringView(const std::string& message);

// The script-thread front of the debugger: one per environment.
class Agent {
public:
    explicit Agent(Environment* env);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    bool Start(v8::Platform* platform, const char* path, const DebugOptions& options);
    bool StartIoThread(bool waitForConnect);
    void Stop();
    // Signal watcher thread: asks the script thread to start the IO.
    void RequestIoThreadStart();
    // Any thread: releases a wait for the frontend and every pause, now and in a later start.
    void RequestStop();

    void Connect(InspectorSessionDelegate* delegate);
    void Dispatch(const v8_inspector::StringView& message);
    void Disconnect();

    // Script thread, in an interrupt: the agent of the environment whose script is running, or null
    // once that environment is gone (it clears its context's slot as it goes).
    static Agent* OfRunningScript(v8::Isolate* isolate);

    InspectorIo* io() { return io_.get(); }
    // Any thread may copy it while the agent lives; only the script thread may follow it.
    const velamo::WeakPtr<Agent>& weak_ptr() const { return weak_self_; }
    NodeInspectorClient* client() { return client_.get(); }
    Environment* env() const { return parent_env_; }
    v8::Platform* platform() const { return platform_; }

private:
    Environment* parent_env_;
    std::unique_ptr<NodeInspectorClient> client_;
    std::unique_ptr<InspectorIo> io_;
    v8::Platform* platform_;
    std::string path_;
    DebugOptions debug_options_;
    // After Stop a late start request (signal, task) must not start a second IO.
    bool stopped_;
    // Guards io_ being made or dropped against RequestStop, and the request itself.
    std::mutex io_lock_;
    bool stop_requested_ = false;
    // Taken once on the script thread: other threads copy this one and never touch the factory.
    velamo::WeakPtr<Agent> weak_self_;
    // Last: the weak pointers read as null before any other member goes.
    velamo::WeakPtrFactory<Agent> weak_factory_{this};
};

} // namespace inspector
} // namespace node
