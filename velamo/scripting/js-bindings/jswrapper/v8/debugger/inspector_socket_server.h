#pragma once

#include "inspector_socket.h"

#include <uv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace node {
namespace inspector {

class Closer;
class ServerSocket;
class SocketSession;

// What the server asks about the debuggable target and where it hands sessions. IO thread.
class SocketServerDelegate {
public:
    virtual bool StartSession(int session_id, const std::string& target_id) = 0;
    virtual void EndSession(int session_id) = 0;
    virtual void MessageReceived(int session_id, const std::string& message) = 0;
    virtual std::vector<std::string> GetTargetIds() = 0;
    virtual std::string GetTargetTitle(const std::string& id) = 0;
    virtual std::string GetTargetUrl(const std::string& id) = 0;
    virtual void ServerDone() = 0;

protected:
    ~SocketServerDelegate() = default;
};

// The debugger's TCP front: HTTP discovery under /json and one WebSocket session at a time.
class InspectorSocketServer {
public:
    using ServerCallback = void (*)(InspectorSocketServer*);

    InspectorSocketServer(SocketServerDelegate* delegate, uv_loop_t* loop, const std::string& host, int port,
                          FILE* out = stderr);
    ~InspectorSocketServer();
    InspectorSocketServer(const InspectorSocketServer&) = delete;
    InspectorSocketServer& operator=(const InspectorSocketServer&) = delete;

    bool Start();
    void Stop(ServerCallback callback);
    void Send(int session_id, const std::string& message);
    void TerminateConnections();
    // Ends connections whose clients have not answered the closing handshake.
    void ForceCloseConnections();
    int Port() const;

    // Used by the sessions and the listening sockets.
    bool HandleGetRequest(InspectorSocket* socket, const std::string& path);
    bool SessionStarted(SocketSession* session, const std::string& id);
    void SessionTerminated(SocketSession* session);
    void MessageReceived(int session_id, const std::string& message) { delegate_->MessageReceived(session_id, message); }
    int GenerateSessionId() { return next_session_id_++; }
    void ServerSocketListening(ServerSocket* server_socket);
    void ServerSocketClosed(ServerSocket* server_socket);
    // Host names a page cannot make a browser send (DNS rebinding) and no web Origin.
    bool RequestAllowed(InspectorSocket* socket, int server_port) const;
    uv_loop_t* loop() const { return loop_; }

private:
    enum class ServerState { kNew, kRunning, kStopping, kStopped };

    void SendListResponse(InspectorSocket* socket);
    bool TargetExists(const std::string& id);

    uv_loop_t* loop_;
    SocketServerDelegate* const delegate_;
    const std::string host_;
    int port_;
    std::vector<ServerSocket*> server_sockets_;
    Closer* closer_;
    std::map<int, SocketSession*> connected_sessions_;
    int next_session_id_;
    FILE* out_;
    ServerState state_;

    friend class Closer;
};

// JSON text of the discovery answers, as the endpoints write it.
std::string MapToString(const std::map<std::string, std::string>& object);
std::string MapsToString(const std::vector<std::map<std::string, std::string>>& array);
std::string Escape(std::string string);
std::string FormatWsAddress(const std::string& host, int port, const std::string& target_id, bool include_protocol);
// The rest of `path` after `expected` and a slash, or null when the segment does not match.
const char* MatchPathSegment(const char* path, const char* expected);

} // namespace inspector
} // namespace node
