/*
 * Runs the debugger's network front on a libuv loop: it listens on the addresses the host resolves
 * to, answers discovery requests over HTTP and turns an accepted upgrade into a WebSocket session
 * whose messages go to the delegate. Handshake events of a connection are routed through its
 * SocketSession to InspectorSocketServer, and only sessions the delegate agreed to start enter
 * connected_sessions_. Start must succeed before Stop, which closes the listening sockets and
 * leaves open sessions to TerminateConnections. Sockets and sessions are freed from callbacks, so
 * the loop has to keep running until those have fired.
 */
#include "inspector_socket_server.h"

#include "protocol_json.h"
#include "util.h"

#include <zlib.h>

#include <algorithm>
#include <set>

namespace node {
namespace inspector {

namespace {

const char kDocsUrl[] = "https://nodejs.org/en/docs/inspector";
const char kFaviconUrl[] = "https://nodejs.org/static/favicon.ico";

void PrintDebuggerReadyMessage(const std::string& host, int port, const std::vector<std::string>& ids, FILE* out) {
    if (out == nullptr) {
        return;
    }
    // Without targets only the help line below is printed. Flushing after each line lets the
    // address show at once even when stdout is a pipe, which the C library normally buffers in
    // full.
    for (const std::string& id : ids) {
        std::fprintf(stdout,
                     "Debugger listening..., visit [ devtools://devtools/bundled/js_app.html?v8only=true&ws=%s ]"
                     " in chrome browser to debug!\n",
                     FormatWsAddress(host, port, id, false).c_str());
        std::fflush(stdout);
    }
    std::fprintf(stdout, "For help see %s\n", kDocsUrl);
    std::fflush(stdout);
}

void SendHttpResponse(InspectorSocket* socket, const std::string& response) {
    char header[256];
    // With a 20-digit length the header is 129 characters, so it fits the buffer and the return
    // value equals the bytes to write. Check this sum again when adding header lines, because
    // snprintf returns the untruncated length.
    const int length = std::snprintf(header, sizeof(header),
                                     "HTTP/1.0 200 OK\r\n"
                                     "Content-Type: application/json; charset=UTF-8\r\n"
                                     "Cache-Control: no-cache\r\n"
                                     "Content-Length: %zu\r\n"
                                     "\r\n",
                                     response.size());
    inspector_write(socket, header, static_cast<size_t>(length));
    inspector_write(socket, response.data(), response.size());
}

void SendVersionResponse(InspectorSocket* socket) {
    std::map<std::string, std::string> response;
    response["Browser"] = "Mobile JS Games";
    response["Protocol-Version"] = "1.1";
    SendHttpResponse(socket, MapToString(response));
}

void SendProtocolJson(InspectorSocket* socket) {
    z_stream strm{};
    CHECK_EQ(Z_OK, inflateInit(&strm));
    // The data begins with the unpacked size as three bytes, highest first: 1, 2, 3 would mean
    // 65536 + 512 + 3 = 66051. The zlib stream follows them, hence the offset of 3 below.
    const size_t kDecompressedSize = static_cast<size_t>(PROTOCOL_JSON[0]) << 16 |
                                     static_cast<size_t>(PROTOCOL_JSON[1]) << 8 | PROTOCOL_JSON[2];
    strm.next_in = const_cast<Bytef*>(PROTOCOL_JSON + 3);
    strm.avail_in = static_cast<uInt>(PROTOCOL_JSON_SIZE - 3);
    std::string data(kDecompressedSize, '\0');
    strm.next_out = reinterpret_cast<Bytef*>(&data[0]);
    strm.avail_out = static_cast<uInt>(data.size());
    // The output buffer has exactly the announced size, so a single inflate with Z_FINISH must
    // reach the end of the stream. Together with the next check this proves the size prefix exact;
    // otherwise the client would get cut or zero-padded JSON.
    CHECK_EQ(Z_STREAM_END, inflate(&strm, Z_FINISH));
    CHECK_EQ(0, strm.avail_out);
    CHECK_EQ(Z_OK, inflateEnd(&strm));
    SendHttpResponse(socket, data);
}

// Gives the local address that the client reached, not the client's own. Any failure yields an
// empty string, which RequestAllowed skips when it compares names.
std::string GetSocketHost(const uv_tcp_t* tcp) {
    sockaddr_storage addr;
    int len = sizeof(addr);
    if (uv_tcp_getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return "";
    }
    char ip[INET6_ADDRSTRLEN];
    const int err = addr.ss_family == AF_INET6
                        ? uv_ip6_name(reinterpret_cast<const sockaddr_in6*>(&addr), ip, sizeof(ip))
                        : uv_ip4_name(reinterpret_cast<const sockaddr_in*>(&addr), ip, sizeof(ip));
    return err == 0 ? std::string(ip) : std::string();
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && StringEqualNoCaseN(a.c_str(), b.c_str(), a.size());
}

// A colon in the host means an IPv6 address, whose own colons would run into the port, so "::1"
// becomes "[::1]". Names, IPv4 addresses and an empty host pass unchanged.
std::string Bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Splits "name:port" or "[v6]:port"; false when the port is missing or not a number.
bool SplitHostHeader(const std::string& value, std::string* name, int* port) {
    // Searching from the right skips the colons inside an IPv6 address: "[::1]:9229" splits at
    // index 5. In a bare "[::1]" the last colon lies inside the brackets with no "]" before it,
    // and the value is refused.
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size() ||
        (value[0] == '[' && value[colon - 1] != ']')) {
        return false;
    }
    const std::string digits = value.substr(colon + 1);
    // At most five digits keep std::stoi from overflowing and throwing. A number such as 99999
    // passes here and then fails the comparison with the real port in RequestAllowed.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *name = value.substr(0, colon);
    *port = std::stoi(digits);
    return true;
}

bool IsWebOrigin(const std::string& origin) {
    return StringEqualNoCaseN(origin.c_str(), "http://", 7) || StringEqualNoCaseN(origin.c_str(), "https://", 8) ||
           EqualNoCase(origin, "null");
}

} // namespace

// One listening socket per resolved address; freed in its close callback.
class ServerSocket {
public:
    static int Listen(InspectorSocketServer* inspector_server, sockaddr* addr, uv_loop_t* loop);
    void Close() { uv_close(reinterpret_cast<uv_handle_t*>(&tcp_socket_), SocketClosedCallback); }
    int port() const { return port_; }

private:
    // port_ stays -1 until DetectPort has run; Listen hands the object to the server only after
    // that.
    explicit ServerSocket(InspectorSocketServer* server) : tcp_socket_(), server_(server), port_(-1) {}
    int DetectPort();
    static void SocketConnectedCallback(uv_stream_t* tcp_socket, int status);
    static void SocketClosedCallback(uv_handle_t* tcp_socket);
    static void FreeOnCloseCallback(uv_handle_t* tcp_socket) { delete static_cast<ServerSocket*>(tcp_socket->data); }

    uv_tcp_t tcp_socket_;
    InspectorSocketServer* server_;
    int port_;
};

// One accepted connection, from its first request until it closes.
class SocketSession {
public:
    static int Accept(InspectorSocketServer* server, int server_port, uv_stream_t* server_socket);
    void Send(const std::string& message) { inspector_write(&socket_, message.data(), message.size()); }
    void Close();
    void ForceClose() { inspector_force_close(&socket_); }
    int id() const { return id_; }
    bool IsForTarget(const std::string& target_id) const { return target_id_ == target_id; }
    int server_port() const { return server_port_; }
    // A session is bound to its target once. SendListResponse relies on this id to tell whether a
    // target is already taken.
    void SetTargetId(const std::string& target_id) {
        CHECK(target_id_.empty());
        target_id_ = target_id;
    }
    void SetDeclined() { state_ = State::kDeclined; }
    static int ServerPortForClient(InspectorSocket* client) { return From(client)->server_port_; }

private:
    enum class State { kHttp, kWebSocket, kClosing, kDeclined };

    SocketSession(InspectorSocketServer* server, int server_port);
    static SocketSession* From(InspectorSocket* socket) { return static_cast<SocketSession*>(socket->data); }
    void FrontendConnected();
    static bool HandshakeCallback(InspectorSocket* socket, inspector_handshake_event event, const std::string& path);
    static void ReadCallback(uv_stream_t* stream, ssize_t read, const uv_buf_t* buf);
    static void CloseCallback(InspectorSocket* socket, int) { From(socket)->server_->SessionTerminated(From(socket)); }

    const int id_;
    InspectorSocket socket_;
    InspectorSocketServer* server_;
    std::string target_id_;
    State state_;
    const int server_port_;
};

// Completion bookkeeping of Stop.
class Closer {
public:
    explicit Closer(InspectorSocketServer* server) : server_(server), close_count_(0) {}
    // The set keeps a function that is added twice from being called twice.
    void AddCallback(InspectorSocketServer::ServerCallback callback) {
        if (callback != nullptr) {
            callbacks_.insert(callback);
        }
    }
    void DecreaseExpectedCount() { --close_count_; NotifyIfDone(); }
    void IncreaseExpectedCount() { ++close_count_; }
    // Runs the callbacks once nothing is outstanding, then deletes this object. The server pointer
    // is copied first because server_ is gone after the delete. A callback must leave the server
    // alive, since closer_ is reset afterwards, and a caller must not touch the Closer once the
    // count was 0.
    void NotifyIfDone() {
        if (close_count_ == 0) {
            for (auto callback : callbacks_) {
                callback(server_);
            }
            InspectorSocketServer* server = server_;
            delete server->closer_;
            server->closer_ = nullptr;
        }
    }

private:
    InspectorSocketServer* server_;
    std::set<InspectorSocketServer::ServerCallback> callbacks_;
    int close_count_;
};

// ---- JSON text ---------------------------------------------------------------------------------

std::string Escape(std::string string) {
    // Characters are replaced, not escaped, so the text keeps its length: a"b becomes a_b. The
    // cast to unsigned matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
    // negative, fall below 0x20 and be lost.
    for (char& c : string) {
        // Control characters would make the list invalid JSON.
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    return string;
}

// Names and values are copied in as they are, so text that may hold quotes or control characters
// has to go through Escape first. The map's ordering makes the names come out sorted.
std::string MapToString(const std::map<std::string, std::string>& object) {
    bool first = true;
    std::string json = "{\n";
    for (const auto& name_value : object) {
        if (!first) {
            json += ",\n";
        }
        first = false;
        json += "  \"" + name_value.first + "\": \"" + name_value.second + "\"";
    }
    json += "\n} ";
    return json;
}

// An empty array comes out as "[ ]" followed by two newlines, which is still valid JSON.
std::string MapsToString(const std::vector<std::map<std::string, std::string>>& array) {
    bool first = true;
    std::string json = "[ ";
    for (const auto& object : array) {
        if (!first) {
            json += ", ";
        }
        first = false;
        json += MapToString(object);
    }
    json += "]\n\n";
    return json;
}

std::string FormatWsAddress(const std::string& host, int port, const std::string& target_id, bool include_protocol) {
    std::string url;
    if (include_protocol) {
        url += "ws://";
    }
    url += Bracketed(host) + ":" + std::to_string(port) + "/" + target_id;
    return url;
}

// The character after the match must be a slash or the end: "/json/list" gives "list", "/json"
// gives an empty string and "/jsonx" gives null. Reading path[len] stays in bounds because len
// matching characters precede it. The result points into path and is valid only as long as path
// is.
const char* MatchPathSegment(const char* path, const char* expected) {
    const size_t len = std::strlen(expected);
    if (StringEqualNoCaseN(path, expected, len)) {
        if (path[len] == '/') {
            return path + len + 1;
        }
        if (path[len] == '\0') {
            return path + len;
        }
    }
    return nullptr;
}

// ---- ServerSocket ------------------------------------------------------------------------------

int ServerSocket::Listen(InspectorSocketServer* inspector_server, sockaddr* addr, uv_loop_t* loop) {
    auto* server_socket = new ServerSocket(inspector_server);
    uv_tcp_t* server = &server_socket->tcp_socket_;
    CHECK_EQ(0, uv_tcp_init(loop, server));
    // The connection and close callbacks find their object through data, so it has to be set
    // before either can run.
    server->data = server_socket;
    int err = uv_tcp_bind(server, addr, 0);
    if (err == 0) {
        err = uv_listen(reinterpret_cast<uv_stream_t*>(server), 1, SocketConnectedCallback);
    }
    if (err == 0) {
        err = server_socket->DetectPort();
    }
    if (err == 0) {
        inspector_server->ServerSocketListening(server_socket);
    } else {
        // An initialised handle must be closed through the loop, and its memory has to last until
        // the callback. FreeOnCloseCallback is used because this socket was never listed, and
        // ServerSocketClosed insists on the stopping state.
        uv_close(reinterpret_cast<uv_handle_t*>(server), FreeOnCloseCallback);
    }
    return err;
}

// Asks the system for the bound port, which differs from the requested one if that was 0. The
// address holds it in network order: 9229 is 0x240D and reads as 0x0D24 on a little-endian machine
// until ntohs swaps it.
int ServerSocket::DetectPort() {
    sockaddr_storage addr;
    int len = sizeof(addr);
    const int err = uv_tcp_getsockname(&tcp_socket_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (err != 0) {
        return err;
    }
    const int port = addr.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port
                                                : reinterpret_cast<const sockaddr_in*>(&addr)->sin_port;
    port_ = ntohs(static_cast<uint16_t>(port));
    return 0;
}

void ServerSocket::SocketConnectedCallback(uv_stream_t* tcp_socket, int status) {
    if (status == 0) {
        auto* server_socket = static_cast<ServerSocket*>(tcp_socket->data);
        SocketSession::Accept(server_socket->server_, server_socket->port_, tcp_socket);
    }
}

void ServerSocket::SocketClosedCallback(uv_handle_t* tcp_socket) {
    auto* server_socket = static_cast<ServerSocket*>(tcp_socket->data);
    // The server takes the pointer out of server_sockets_ here, so the delete has to come after
    // this call.
    server_socket->server_->ServerSocketClosed(server_socket);
    delete server_socket;
}

// ---- SocketSession -----------------------------------------------------------------------------

SocketSession::SocketSession(InspectorSocketServer* server, int server_port)
    : id_(server->GenerateSessionId()), server_(server), state_(State::kHttp), server_port_(server_port) {
    // Transport callbacks receive only the InspectorSocket; From gets back to the session through
    // this pointer.
    socket_.data = this;
}

// Nobody else holds the new session at this point. After a successful accept it is deleted by
// SessionTerminated, reached from the close callback or from a handshake_failure event.
int SocketSession::Accept(InspectorSocketServer* server, int server_port, uv_stream_t* server_socket) {
    auto* session = new SocketSession(server, server_port);
    const int err = inspector_accept(server_socket, &session->socket_, HandshakeCallback);
    // With parsing state left, the transport closes the handle and reports the failure later.
    if (err != 0 && session->socket_.http_parsing_state == nullptr) {
        delete session;
    }
    return err;
}

// May be called repeatedly: TerminateConnections can start the close and ReadCallback can then see
// the connection end, but only the first call reaches inspector_close. CloseCallback deletes the
// session, possibly before this returns, so callers must not use it afterwards.
void SocketSession::Close() {
    if (state_ == State::kClosing) {
        return;
    }
    state_ = State::kClosing;
    inspector_close(&socket_, CloseCallback);
}

// Runs on the upgraded event, so message reading begins only after the HTTP phase. The buffers
// allocated here pass to ReadCallback, which frees them.
void SocketSession::FrontendConnected() {
    CHECK(state_ == State::kHttp);
    state_ = State::kWebSocket;
    inspector_read_start(&socket_, [](uv_handle_t*, size_t len, uv_buf_t* buf) {
        // At least one byte, so that an empty message still comes with a buffer.
        const size_t size = len > 0 ? len : 1;
        *buf = uv_buf_init(static_cast<char*>(std::malloc(size)), static_cast<unsigned>(size));
        CHECK_NE(buf->base, nullptr);
    }, ReadCallback);
}

bool SocketSession::HandshakeCallback(InspectorSocket* socket, inspector_handshake_event event,
                                      const std::string& path) {
    SocketSession* session = From(socket);
    InspectorSocketServer* server = session->server_;
    // The path "/7" names target "7". On an empty path substr(1) would throw, hence the test.
    const std::string id = path.empty() ? path : path.substr(1);
    switch (event) {
    case http_get:
        return server->RequestAllowed(socket, session->server_port_) && server->HandleGetRequest(socket, path);
    case upgrade_requested:
        // RequestAllowed comes first so that a refused request never reaches the delegate.
        // SessionStarted lists the session before the upgrade is complete; if the handshake fails
        // after that, SessionTerminated finds it in the map and the delegate is told.
        if (server->RequestAllowed(socket, session->server_port_) && server->SessionStarted(session, id)) {
            session->SetTargetId(id);
            return true;
        }
        session->SetDeclined();
        return false;
    case upgraded:
        session->FrontendConnected();
        return true;
    case handshake_failure:
        // Deletes the session together with the socket inside it, so neither may be used past this
        // call.
        server->SessionTerminated(session);
        return false;
    }
    return false;
}

void SocketSession::ReadCallback(uv_stream_t* stream, ssize_t read, const uv_buf_t* buf) {
    InspectorSocket* socket = inspector_from_stream(stream);
    SocketSession* session = From(socket);
    // An empty text message comes with a buffer; the peer's close, an error or the end without.
    if (read > 0 || (read == 0 && buf != nullptr)) {
        // The bytes are copied into a string, so the message does not depend on the buffer freed
        // below.
        session->server_->MessageReceived(session->id_, std::string(buf->base, static_cast<size_t>(read)));
    } else {
        session->Close();
    }
    // Only buf is used from here on, because Close may already have deleted the session.
    if (buf != nullptr) {
        std::free(buf->base);
    }
}

// ---- InspectorSocketServer ---------------------------------------------------------------------

InspectorSocketServer::InspectorSocketServer(SocketServerDelegate* delegate, uv_loop_t* loop,
                                             const std::string& host, int port, FILE* out)
    : loop_(loop), delegate_(delegate), host_(host), port_(port), closer_(nullptr), next_session_id_(0), out_(out),
      state_(ServerState::kNew) {}

InspectorSocketServer::~InspectorSocketServer() = default;

// The delegate has the last word, and EndSession is later called only for sessions listed here.
// StartSession runs before the session is in the map, so a Send for this id made inside it finds
// nothing and is dropped.
bool InspectorSocketServer::SessionStarted(SocketSession* session, const std::string& id) {
    if (TargetExists(id) && delegate_->StartSession(session->id(), id)) {
        connected_sessions_[session->id()] = session;
        return true;
    }
    return false;
}

// Also receives sessions that were declined or never upgraded. Those are absent from the map, so
// the delegate hears nothing and only the delete remains.
void InspectorSocketServer::SessionTerminated(SocketSession* session) {
    const int id = session->id();
    if (connected_sessions_.erase(id) != 0) {
        delegate_->EndSession(id);
        if (connected_sessions_.empty()) {
            // While the server runs, the address is printed again because the target is free for a
            // new client. Once the listening sockets are gone, the last session completes the
            // shutdown; during kStopping that is left to ServerSocketClosed.
            if (state_ == ServerState::kRunning && !server_sockets_.empty()) {
                PrintDebuggerReadyMessage(host_, server_sockets_[0]->port(), delegate_->GetTargetIds(), out_);
            }
            if (state_ == ServerState::kStopped) {
                delegate_->ServerDone();
            }
        }
    }
    delete session;
}

// A rebinding page reaches this port under its own domain name, which the browser puts in the Host
// header, so comparing that name with the known ones refuses it. A missing header, a missing port
// or a port other than the listening socket's is refused as well.
bool InspectorSocketServer::RequestAllowed(InspectorSocket* socket, int server_port) const {
    std::string origin;
    if (inspector_request_origin(socket, &origin) && IsWebOrigin(origin)) {
        return false;
    }
    std::string header;
    std::string name;
    int port = 0;
    if (!inspector_request_host(socket, &header) || !SplitHostHeader(header, &name, &port) || port != server_port) {
        return false;
    }
    // IPv6 entries carry brackets because SplitHostHeader leaves them in the name. The last entry
    // is the address this connection came in on, which covers a server bound to a wildcard
    // address.
    for (const std::string& allowed : {std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]"),
                                       Bracketed(host_), Bracketed(GetSocketHost(&socket->tcp))}) {
        if (!allowed.empty() && EqualNoCase(name, allowed)) {
            return true;
        }
    }
    return false;
}

// Each match leaves the rest of the path for the next one: "/json/activate/7" gives "activate/7"
// and then "7". Both "/json" and "/json/" leave nothing and count as a list request. False means
// that no response was written here.
bool InspectorSocketServer::HandleGetRequest(InspectorSocket* socket, const std::string& path) {
    const char* command = MatchPathSegment(path.c_str(), "/json");
    if (command == nullptr) {
        return false;
    }
    if (*command == '\0' || MatchPathSegment(command, "list") != nullptr) {
        SendListResponse(socket);
        return true;
    }
    if (MatchPathSegment(command, "protocol") != nullptr) {
        SendProtocolJson(socket);
        return true;
    }
    if (MatchPathSegment(command, "version") != nullptr) {
        SendVersionResponse(socket);
        return true;
    }
    const char* target_id = MatchPathSegment(command, "activate");
    if (target_id != nullptr && TargetExists(target_id)) {
        SendHttpResponse(socket, "Target activated");
        return true;
    }
    return false;
}

void InspectorSocketServer::SendListResponse(InspectorSocket* socket) {
    std::vector<std::map<std::string, std::string>> response;
    for (const std::string& id : delegate_->GetTargetIds()) {
        response.emplace_back();
        std::map<std::string, std::string>& target_map = response.back();
        target_map["description"] = "node.js instance";
        target_map["faviconUrl"] = kFaviconUrl;
        target_map["id"] = id;
        target_map["title"] = Escape(delegate_->GetTargetTitle(id));
        target_map["type"] = "node";
        target_map["url"] = Escape(delegate_->GetTargetUrl(id));

        // A target that already has a session is listed without its two connection URLs, so
        // clients are not pointed at a busy target.
        const bool connected = std::any_of(connected_sessions_.begin(), connected_sessions_.end(),
                                           [&id](const auto& entry) { return entry.second->IsForTarget(id); });
        if (!connected) {
            // Host and port are taken from the requesting connection, so the client is given an
            // address it has just reached, even when several sockets listen.
            const std::string address =
                FormatWsAddress(GetSocketHost(&socket->tcp), SocketSession::ServerPortForClient(socket), id, false);
            target_map["devtoolsFrontendUrl"] =
                std::string("devtools://devtools/bundled") + "/js_app.html?experiments=true&v8only=true&ws=" + address;
            target_map["webSocketDebuggerUrl"] = "ws://" + address;
        }
    }
    SendHttpResponse(socket, MapsToString(response));
}

bool InspectorSocketServer::TargetExists(const std::string& id) {
    // Kept in a local because begin and end must belong to the same vector, while each
    // GetTargetIds call returns a new one.
    const std::vector<std::string> ids = delegate_->GetTargetIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool InspectorSocketServer::Start() {
    CHECK(state_ == ServerState::kNew);
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    uv_getaddrinfo_t req;
    const std::string port_string = std::to_string(port_);
    // With a null callback uv_getaddrinfo works synchronously and fills req before it returns. The
    // resulting list must live until each address has been tried and is then released by
    // uv_freeaddrinfo.
    int err = uv_getaddrinfo(loop_, &req, nullptr, host_.c_str(), port_string.c_str(), &hints);
    if (err < 0) {
        std::fprintf(stderr, "Unable to resolve \"%s\": %s\n", host_.c_str(), uv_strerror(err));
        std::fflush(stderr);
        return false;
    }
    for (addrinfo* address = req.addrinfo; address != nullptr; address = address->ai_next) {
        // One address that works is enough; err keeps the result of the last attempt and matters
        // only if none succeeded. With port 0 the addresses can get different ports, which is why
        // a session carries its own server_port_.
        err = ServerSocket::Listen(this, address->ai_addr, loop_);
    }
    uv_freeaddrinfo(req.addrinfo);

    if (server_sockets_.empty()) {
        std::fprintf(stderr, "Starting inspector on %s:%d failed: %s\n", host_.c_str(), port_, uv_strerror(err));
        if (err == UV_EADDRINUSE) {
            std::fprintf(stderr,
                         "[FATAL ERROR]: Port [:%s] is occupied by other processes, try to kill the previous debug "
                         "process or change the port number in `jsb_enable_debugger`.\n",
                         port_string.c_str());
        } else {
            std::fprintf(stderr, "[FATAL ERROR]: Failed to bind port [%s], error code: %d.\n", port_string.c_str(),
                         err);
        }
        std::fflush(stderr);
        return false;
    }
    state_ = ServerState::kRunning;
    PrintDebuggerReadyMessage(host_, server_sockets_[0]->port(), delegate_->GetTargetIds(), out_);
    return true;
}

// Only a running server can be stopped, so a second call fails the check. The single count added
// here stands for all listening sockets together.
void InspectorSocketServer::Stop(ServerCallback callback) {
    CHECK(state_ == ServerState::kRunning);
    if (closer_ == nullptr) {
        closer_ = new Closer(this);
    }
    closer_->AddCallback(callback);
    closer_->IncreaseExpectedCount();
    state_ = ServerState::kStopping;
    // uv_close calls back from a later turn of the loop, so server_sockets_ does not change during
    // this walk. The state is set beforehand because ServerSocketClosed demands kStopping.
    for (ServerSocket* server_socket : server_sockets_) {
        server_socket->Close();
    }
    // The count is 1 at this point, so nothing is reported yet; the last ServerSocketClosed brings
    // it to 0.
    closer_->NotifyIfDone();
}

// Covers started sessions only; connections still in their HTTP phase are not in the map and stay
// untouched.
void InspectorSocketServer::TerminateConnections() {
    // Close can end a session at once: walk a copy.
    const std::map<int, SocketSession*> sessions = connected_sessions_;
    for (const auto& entry : sessions) {
        entry.second->Close();
    }
}

void InspectorSocketServer::ForceCloseConnections() {
    const std::map<int, SocketSession*> sessions = connected_sessions_;
    for (const auto& entry : sessions) {
        entry.second->ForceClose();
    }
}

// A message for a session that has ended is dropped silently, so senders need not track when
// clients leave.
void InspectorSocketServer::Send(int session_id, const std::string& message) {
    auto it = connected_sessions_.find(session_id);
    if (it != connected_sessions_.end()) {
        it->second->Send(message);
    }
}

void InspectorSocketServer::ServerSocketListening(ServerSocket* server_socket) {
    server_sockets_.push_back(server_socket);
}

void InspectorSocketServer::ServerSocketClosed(ServerSocket* server_socket) {
    CHECK(state_ == ServerState::kStopping);
    server_sockets_.erase(std::remove(server_sockets_.begin(), server_sockets_.end(), server_socket),
                          server_sockets_.end());
    if (!server_sockets_.empty()) {
        return;
    }
    // Reached for the last socket only. The callbacks given to Stop run first, with the state
    // still kStopping. If sessions remain open, ServerDone is left to SessionTerminated, which
    // looks for the kStopped set below.
    if (closer_ != nullptr) {
        closer_->DecreaseExpectedCount();
    }
    if (connected_sessions_.empty()) {
        delegate_->ServerDone();
    }
    state_ = ServerState::kStopped;
}

// Gives the real port while listening, and the configured one, possibly 0, before Start and after
// the sockets have closed.
int InspectorSocketServer::Port() const {
    return server_sockets_.empty() ? port_ : server_sockets_[0]->port();
}

} // namespace inspector
} // namespace node
