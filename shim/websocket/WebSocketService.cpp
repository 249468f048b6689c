#include "shim/websocket/WebSocketService.h"

#include "shim/websocket/WebSocketLink.h"

#include "ConvertUTF/ConvertUTF.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/socket.h>

namespace shim {

namespace {

constexpr const char* kProtocolName = "velamo-websocket";
// The most of one message written per turn: large messages go out as fragments.
constexpr size_t kFragmentSize = 256 * 1024;
// What one read from a socket takes at most.
constexpr unsigned int kReadBufferSize = 256 * 1024;
// Small messages written back to back per turn before other connections get theirs.
constexpr int kMessagesPerTurn = 64;

// Service thread.
int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    (void)user;
    auto* service = static_cast<WebSocketService*>(lws_context_user(lws_get_context(wsi)));
    if (service == nullptr) {
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
    // Nothing may unwind through the library's frames: a failure ends this connection instead.
    try {
        return service->onEvent(wsi, reason, in, len);
    } catch (const std::exception&) {
        return service->abandon(wsi);
    }
}

const lws_protocols kProtocols[] = {
    {kProtocolName, serviceCallback, 0, 256 * 1024, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

std::mutex g_sharedMutex;
std::weak_ptr<WebSocketService> g_shared;

WebSocketLink* linkOf(lws* wsi) { return static_cast<WebSocketLink*>(lws_get_opaque_user_data(wsi)); }

// Service thread: whether the peer ended the stream (or reset it), rather than the library
// closing a connection the peer still holds open. The byte is only peeked at, never taken.
bool peerEndedTransport(lws* wsi) {
    const lws_sockfd_type fd = lws_get_socket_fd(wsi);
    if (fd < 0) {
        return true;
    }
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool belowHalf(const WebSocketLink& link) {
    return link.undeliveredBytes.load() < WebSocketService::kMaxUndeliveredBytes / 2 &&
           link.undeliveredMessages.load() < WebSocketService::kMaxUndeliveredMessages / 2;
}

// Travels with a received message to the main thread: its end, delivered or dropped unrun (a VM
// restart, the program's end), counts the message out, so reading never stays paused for a
// message that will not come.
class UndeliveredMessage {
public:
    UndeliveredMessage(std::shared_ptr<WebSocketLink> link, size_t bytes) : _link(std::move(link)), _bytes(bytes) {
        _link->undeliveredBytes += _bytes;
        ++_link->undeliveredMessages;
    }
    ~UndeliveredMessage() { WebSocketService::countDelivered(*_link, _bytes); }
    UndeliveredMessage(const UndeliveredMessage&) = delete;
    UndeliveredMessage& operator=(const UndeliveredMessage&) = delete;

private:
    std::shared_ptr<WebSocketLink> _link;
    size_t _bytes;
};

bool isUtf8(const std::string& text) {
    const auto* at = reinterpret_cast<const velamo::UTF8*>(text.data());
    return velamo::isLegalUTF8String(at, at + text.size());
}

} // namespace

std::shared_ptr<WebSocketService> WebSocketService::shared() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    std::shared_ptr<WebSocketService> service = g_shared.lock();
    if (!service) {
        service.reset(new WebSocketService());
        if (!service->start()) {
            return nullptr;
        }
        g_shared = service;
    }
    return service;
}

WebSocketService::WebSocketService() = default;

bool WebSocketService::start() {
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.user = this;
    // The buffer each socket read fills: at the default 4 KiB a 1 MiB message takes 256 reads and
    // as many passes of the service loop.
    info.pt_serv_buf_size = kReadBufferSize;
    info.gid = -1;
    info.uid = -1;
    _context = lws_create_context(&info);
    if (_context == nullptr || vhostFor(nullptr) == nullptr) {
        return false;
    }
    if (!_thread.start("websocket", [this] { run(); })) {
        std::fprintf(stderr, "WebSocket: cannot start the service thread: %s\n", std::strerror(_thread.error()));
        return false;
    }
    return true;
}

WebSocketService::~WebSocketService() {
    if (_thread.joinable()) {
        _stopping = true;
        lws_cancel_service(_context);
        _thread.join();
    }
    if (_context != nullptr) {
        // Its last callbacks run here and still find their links.
        lws_context_destroy(_context);
    }
    _live.clear();
}

void WebSocketService::wake(const std::shared_ptr<WebSocketLink>& link) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _woken.push_back(link);
    }
    lws_cancel_service(_context);
}

// Service thread.
void WebSocketService::run() {
    while (!_stopping) {
        lws_service(_context, 0);
    }
}

// Service thread.
lws_vhost* WebSocketService::vhostFor(const std::string* caCertificate) {
    if (caCertificate != nullptr && caCertificate->empty()) {
        return nullptr;
    }
    const std::string key = caCertificate != nullptr ? "ca:" + *caCertificate : std::string();
    auto it = _vhosts.find(key);
    if (it != _vhosts.end()) {
        return it->second;
    }
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    if (caCertificate != nullptr) {
        info.client_ssl_ca_mem = caCertificate->data();
        info.client_ssl_ca_mem_len = static_cast<unsigned int>(caCertificate->size());
    }
    const std::string name = "client-" + std::to_string(_vhosts.size());
    info.vhost_name = name.c_str();
    lws_vhost* vhost = lws_create_vhost(_context, &info);
    if (vhost != nullptr) {
        _vhosts.emplace(key, vhost);
    }
    return vhost;
}

// Service thread.
void WebSocketService::takeRequests() {
    std::vector<std::shared_ptr<WebSocketLink>> woken;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        woken.swap(_woken);
    }
    for (const auto& link : woken) {
        handleRequests(link);
    }
}

// Service thread.
void WebSocketService::handleRequests(const std::shared_ptr<WebSocketLink>& link) {
    bool open = false;
    bool close = false;
    bool send = false;
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        open = link->openRequested;
        link->openRequested = false;
        close = link->closeRequested;
        send = !link->outbox.empty();
        resume = link->resumeRequested;
        link->resumeRequested = false;
        // Messages queued from here on wake the service again.
        link->wakeQueued = false;
    }
    if (link->finished) {
        return;
    }
    if (open && link->wsi == nullptr && !link->connecting) {
        connect(link);
        return;
    }
    if (link->wsi == nullptr) {
        return;
    }
    if (resume) {
        resumeReading(*link);
    }
    if (close && link->state.load() != WebSocketClient::ReadyState::Open && link->connecting) {
        // Still connecting: drop the attempt; WSI_DESTROY reports the close.
        lws_set_timeout(link->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        return;
    }
    if (close || send) {
        lws_callback_on_writable(link->wsi);
    }
}

// Service thread.
void WebSocketService::connect(const std::shared_ptr<WebSocketLink>& link) {
    if (link->scheme != "ws" && link->scheme != "wss") {
        fail(*link, "Unsupported URL scheme");
        return;
    }
    if (link->address.empty()) {
        fail(*link, "URL has no host");
        return;
    }
    const bool tls = link->scheme == "wss";
    lws_vhost* vhost = vhostFor(tls && link->customTrust ? &link->caCertificate : nullptr);
    if (vhost == nullptr) {
        fail(*link, "Unable to load the CA certificate");
        return;
    }
    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = _context;
    info.vhost = vhost;
    info.address = link->address.c_str();
    info.port = link->port;
    info.ssl_connection = tls ? LCCSCF_USE_SSL : 0;
    info.path = link->path.c_str();
    info.host = link->hostHeader.c_str();
    info.origin = link->hostHeader.c_str();
    info.protocol = link->protocols.empty() ? nullptr : link->protocols.c_str();
    info.local_protocol_name = kProtocolName;
    info.ietf_version_or_minus_one = -1;
    info.opaque_user_data = link.get();
    info.pwsi = &link->wsi;
    _live.insert(link);
    link->connecting = true;
    if (lws_client_connect_via_info(&info) == nullptr) {
        link->wsi = nullptr;
        link->connecting = false;
        fail(*link, "Unable to connect");
        _live.erase(link);
    }
}

// Service thread: the one failure report; nothing follows it.
void WebSocketService::fail(WebSocketLink& link, const std::string& error) {
    if (link.finished || _stopping) {
        return;
    }
    link.finished = true;
    link.state = WebSocketClient::ReadyState::Closed;
    link.notify([error](WebSocketClient::Delegate& d) { d.webSocketDidFail(error); });
}

// Service thread: the one close report.
void WebSocketService::finish(WebSocketLink& link) {
    if (link.finished || _stopping) {
        return;
    }
    link.finished = true;
    link.state = WebSocketClient::ReadyState::Closed;
    // Without a closing handshake (a close asked for while the socket was still connecting or
    // before the close frame could go out), the close is abnormal: 1006.
    const bool clean = link.closeAgreed;
    const int code = clean ? link.closeCode : 1006;
    const std::string reason = clean ? link.closeReason : std::string();
    link.notify([code, reason, clean](WebSocketClient::Delegate& d) { d.webSocketDidClose(code, reason, clean); });
}

// Service thread: whether this side asked to close (the script's close, or the client going).
bool WebSocketService::closeWasAsked(WebSocketLink& link) {
    std::lock_guard<std::mutex> lock(link.mutex);
    return link.closeRequested;
}

// Service thread: the connection is gone; as a browser has it, a failure when the opening
// handshake never completed or the library dropped a connection the peer still held open (a frame
// it refused), and a close (1006 without a closing handshake) when the peer ended it.
void WebSocketService::end(WebSocketLink& link, bool peerEnded) {
    if (link.closeAgreed || closeWasAsked(link)) {
        finish(link);
    } else if (link.state.load() == WebSocketClient::ReadyState::Connecting) {
        fail(link, "the opening handshake did not complete");
    } else if (peerEnded) {
        finish(link);
    } else {
        fail(link, "the peer broke the protocol");
    }
}

// Service thread.
int WebSocketService::writeMessages(WebSocketLink& link) {
    if (link.failCode != 0) {
        lws_close_reason(link.wsi, static_cast<lws_close_status>(link.failCode), nullptr, 0);
        return -1;
    }
    for (int written = 0; written < kMessagesPerTurn && !lws_send_pipe_choked(link.wsi); ++written) {
        std::unique_lock<std::mutex> lock(link.mutex);
        if (link.outbox.empty()) {
            if (link.closeRequested) {
                lock.unlock();
                link.state = WebSocketClient::ReadyState::Closing;
                link.closeCode = 1000;
                link.closeAgreed = true;
                lws_close_reason(link.wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            return 0;
        }
        WebSocketLink::Message& message = link.outbox.front();
        lock.unlock(); // the front stays put: only this thread pops
        const size_t payload = message.buffer.size() - LWS_PRE;
        const size_t offset = link.sentOffset;
        const size_t chunk = std::min(kFragmentSize, payload - offset);
        const bool start = offset == 0;
        const bool end = offset + chunk == payload;
        const int flags = lws_write_ws_flags(message.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT, start, end);
        auto* at = reinterpret_cast<unsigned char*>(&message.buffer[LWS_PRE + offset]);
        if (lws_write(link.wsi, at, chunk, static_cast<lws_write_protocol>(flags)) < static_cast<int>(chunk)) {
            return -1;
        }
        if (end) {
            link.sentOffset = 0;
            lock.lock();
            link.outbox.pop_front();
        } else {
            link.sentOffset = offset + chunk;
        }
    }
    std::lock_guard<std::mutex> lock(link.mutex);
    if (!link.outbox.empty() || link.closeRequested) {
        lws_callback_on_writable(link.wsi);
    }
    return 0;
}

// Service thread: reports the failure, stops reading and closes with `code` at the next writable
// turn (returning -1 inside a receive callback with more input buffered is not safe in the library).
int WebSocketService::failConnection(WebSocketLink& link, int code, const std::string& error) {
    fail(link, error);
    link.failCode = code;
    std::string().swap(link.received);
    lws_rx_flow_control(link.wsi, 0);
    lws_callback_on_writable(link.wsi);
    return 0;
}

// Service thread: a callback threw; the connection ends as a failure.
int WebSocketService::abandon(lws* wsi) noexcept {
    WebSocketLink* link = linkOf(wsi);
    if (link == nullptr || link->wsi == nullptr) {
        return 0;
    }
    try {
        return failConnection(*link, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, "out of memory");
    } catch (const std::exception&) {
        link->finished = true; // no report can be made; the close still frees the connection
        link->failCode = LWS_CLOSE_STATUS_UNEXPECTED_CONDITION;
        lws_callback_on_writable(wsi);
        return 0;
    }
}

// Service thread: gathers the fragments of one message, then hands it over whole. A message that
// breaks the protocol or the size cap fails the connection. A frame the server masked cannot be
// refused here: libwebsockets 4.1 unmasks it and tells no callback that it was masked.
int WebSocketService::receive(WebSocketLink& link, const char* bytes, size_t len) {
    if (link.failCode != 0) {
        return 0; // what was already read after the failure
    }
    if (lws_is_first_fragment(link.wsi)) {
        link.received.clear();
        link.receivedBinary = lws_frame_is_binary(link.wsi) != 0;
    }
    // The peer declares the frame's remaining length: it counts against the cap before it is trusted.
    const size_t room = WebSocketClient::kMaxMessageSize - link.received.size();
    const size_t declared = lws_remaining_packet_payload(link.wsi);
    if (len > room || declared > room - len) {
        return failConnection(link, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "message too large");
    }
    try {
        if (link.received.empty()) {
            link.received.reserve(len + declared);
        }
        link.received.append(bytes, len);
    } catch (const std::bad_alloc&) {
        return failConnection(link, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "out of memory for a message");
    }
    if (!lws_is_final_fragment(link.wsi) || declared != 0) {
        return 0;
    }
    std::string message;
    message.swap(link.received);
    if (!link.receivedBinary && !isUtf8(message)) {
        return failConnection(link, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "text message is not UTF-8");
    }
    handOver(link, std::move(message), link.receivedBinary);
    return 0;
}

// Service thread.
void WebSocketService::handOver(WebSocketLink& link, std::string message, bool binary) {
    auto undelivered = std::make_shared<UndeliveredMessage>(link.shared_from_this(), message.size());
    if (binary) {
        link.notify([m = std::move(message), undelivered](WebSocketClient::Delegate& d) { d.webSocketDidReceiveData(m); });
    } else {
        link.notify([m = std::move(message), undelivered](WebSocketClient::Delegate& d) { d.webSocketDidReceiveText(m); });
    }
    if (link.readingPaused.load() || (link.undeliveredBytes.load() < kMaxUndeliveredBytes &&
                                      link.undeliveredMessages.load() < kMaxUndeliveredMessages)) {
        return;
    }
    // The rest of what was read stays buffered in the library until reading resumes.
    lws_rx_flow_control(link.wsi, 0);
    link.readingPaused = true;
    // The main thread may have drained it all before it could see the pause.
    if (belowHalf(link)) {
        resumeReading(link);
    }
}

// Service thread.
void WebSocketService::resumeReading(WebSocketLink& link) {
    // A late request may find the socket paused again, for messages not yet drained.
    if (!link.readingPaused.load() || link.failCode != 0 || !belowHalf(link)) {
        return;
    }
    link.readingPaused = false;
    lws_rx_flow_control(link.wsi, 1);
}

void WebSocketService::countDelivered(WebSocketLink& link, size_t bytes) {
    link.undeliveredBytes -= bytes;
    --link.undeliveredMessages;
    if (!link.readingPaused.load() || !belowHalf(link)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(link.mutex);
        if (link.resumeRequested) {
            return;
        }
        link.resumeRequested = true;
    }
    if (std::shared_ptr<WebSocketService> service = link.service.lock()) {
        service->wake(link.shared_from_this());
    }
}

// Service thread.
int WebSocketService::onEvent(lws* wsi, int reason, void* in, size_t len) {
    if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
        takeRequests();
        return 0;
    }
    WebSocketLink* link = linkOf(wsi);
    if (link == nullptr) {
        return 0;
    }
    switch (reason) {
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH: {
        // The response headers are still there: the subprotocol the server selected.
        char protocol[256] = {0};
        link->selectedProtocol = lws_hdr_copy(wsi, protocol, sizeof protocol, WSI_TOKEN_PROTOCOL) > 0 ? protocol : "";
        return 0;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        link->connecting = false;
        link->state = WebSocketClient::ReadyState::Open;
        link->notify([p = link->selectedProtocol](WebSocketClient::Delegate& d) { d.webSocketDidOpen(p); });
        std::lock_guard<std::mutex> lock(link->mutex);
        if (!link->outbox.empty() || link->closeRequested) {
            lws_callback_on_writable(wsi);
        }
        return 0;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        link->connecting = false;
        if (closeWasAsked(*link)) {
            finish(*link); // the attempt was dropped on request: a close, not a failure
            return 0;
        }
        fail(*link, in != nullptr ? std::string(static_cast<const char*>(in), strnlen(static_cast<const char*>(in), len))
                                  : std::string("connection failed"));
        return 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: return receive(*link, static_cast<const char*>(in), len);
    case LWS_CALLBACK_CLIENT_WRITEABLE: return writeMessages(*link);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
        link->state = WebSocketClient::ReadyState::Closing;
        link->closeAgreed = true;
        link->notify([](WebSocketClient::Delegate& d) { d.webSocketDidStartClosing(); });
        const auto* payload = static_cast<const unsigned char*>(in);
        if (len >= 2) {
            link->closeCode = payload[0] << 8 | payload[1];
            link->closeReason.assign(reinterpret_cast<const char*>(payload) + 2, len - 2);
        }
        return 0;
    }
    case LWS_CALLBACK_CLIENT_CLOSED: end(*link, peerEndedTransport(wsi)); return 0;
    case LWS_CALLBACK_WSI_DESTROY: {
        end(*link, true); // the socket may be closed already: nothing is known of the peer
        link->wsi = nullptr;
        link->connecting = false;
        for (auto it = _live.begin(); it != _live.end(); ++it) {
            if (it->get() == link) {
                _live.erase(it);
                break;
            }
        }
        return 0;
    }
    default: return 0;
    }
}

} // namespace shim
