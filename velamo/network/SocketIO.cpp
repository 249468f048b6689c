/*
 * Runs Socket.IO clients over one WebSocket per connection. SocketIO::connect finds or makes the
 * connection for a server and adds a client for the path; a new connection asks for a handshake
 * over HTTP, opens the WebSocket with the session id it got, and enters the registry once that is
 * open. Incoming frames pass from onMessage to dispatch, which looks up the client by endpoint and
 * calls its listener. Connections and clients live on their creation references, which the closing
 * paths release, so the order of the last steps there matters.
 */
#include "velamo/network/SocketIO.h"

#include "velamo/base/EngineScheduler.h"
#include "velamo/base/VLLog.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/network/HttpClient.h"
#include "velamo/network/HttpRequest.h"
#include "velamo/network/HttpResponse.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velamo {
namespace network {

namespace {

using Version = SocketIOPacket::SocketIOVersion;

// createPacketWithType returns a plain new allocation, and PacketPtr frees it when the sending
// method returns. By then send has turned the packet into text.
struct PacketDeleter {
    void operator()(SocketIOPacket* packet) const { delete packet; }
};
using PacketPtr = std::unique_ptr<SocketIOPacket, PacketDeleter>;

// The clients of a table, each held, so listeners may change the table while they run.
std::vector<RefPtr<SIOClient>> snapshotOf(const Map<std::string, SIOClient*>& clients) {
    std::vector<RefPtr<SIOClient>> snapshot;
    snapshot.reserve(clients.size());
    for (const auto& entry : clients) {
        snapshot.emplace_back(entry.second);
    }
    return snapshot;
}

} // namespace

// ---- SocketIO ---------------------------------------------------------------------------------

void SocketIO::SIODelegate::onConnect(SIOClient* /*client*/) { log("SIODelegate onConnect fired"); }

void SocketIO::SIODelegate::onMessage(SIOClient* /*client*/, const std::string& data) {
    log("SIODelegate onMessage fired with data: %s", data.c_str());
}

void SocketIO::SIODelegate::fireEventToScript(SIOClient* /*client*/, const std::string& eventName,
                                               const std::string& data) {
    log("SIODelegate event '%s' fired with data: %s", eventName.c_str(), data.c_str());
}

SocketIO* SocketIO::getInstance() {
    static SocketIO* instance = new SocketIO(); // never destroyed, as connections may outlive exit
    return instance;
}

SIOClient* SocketIO::connect(const std::string& uri, SIODelegate& delegate, const std::string& caFilePath) {
    const Uri parsed = Uri::parse(uri);
    // Frames that name no endpoint are parsed as "/", so a client without a path must be stored
    // under the same name for dispatch to find it.
    const std::string path = parsed.getPath().empty() ? "/" : parsed.getPath();
    SIOClientImpl* socket = getInstance()->getSocket(parsed.getAuthority());
    if (socket != nullptr) {
        // A connection found here is already open, since onOpen is what registers it. A free path
        // joins it at once with a connect packet; a path already in use ends the previous client
        // and gets a connection of its own.
        SIOClient* previous = socket->getClient(path);
        if (previous == nullptr) {
            auto* client = new SIOClient(path, socket, delegate);
            socket->addClient(path, client);
            socket->connectToEndpoint(path);
            return client;
        }
        log("SocketIO: disconnect previous client");
        previous->disconnect();
        log("SocketIO: recreate a new socket, new client, connect");
    }
    socket = SIOClientImpl::create(parsed, caFilePath);
    auto* client = new SIOClient(path, socket, delegate);
    // The client must be in the table before the handshake starts, because onOpen and fail reach
    // clients only through that table.
    socket->addClient(path, client);
    socket->connect();
    return client;
}

SIOClientImpl* SocketIO::getSocket(const std::string& uri) { return _sockets.at(uri); }

void SocketIO::addSocket(const std::string& uri, SIOClientImpl* socket) { _sockets.insert(uri, socket); }

void SocketIO::removeSocket(const std::string& uri) { _sockets.erase(uri); }

void SocketIO::holdHandshake(SIOClientImpl* socket) { _handshaking.pushBack(socket); }

// Finds the connection by pointer and drops its hold; one that is not in the list is ignored.
void SocketIO::releaseHandshake(SIOClientImpl* socket) {
    const auto held = std::find(_handshaking.begin(), _handshaking.end(), socket);
    if (held != _handshaking.end()) {
        _handshaking.erase(held - _handshaking.begin());
    }
}

// ---- SIOClientImpl ----------------------------------------------------------------------------

SIOClientImpl::SIOClientImpl(const Uri& uri, const std::string& caFilePath) : _uri(uri), _caFilePath(caFilePath) {}

// The caller gets the connection with its creation reference, which onClose releases.
SIOClientImpl* SIOClientImpl::create(const Uri& uri, const std::string& caFilePath) {
    auto* socket = new SIOClientImpl(uri, caFilePath);
    socket->init();
    return socket;
}

SIOClientImpl::~SIOClientImpl() = default;

void SIOClientImpl::connect() { handshake(); }

void SIOClientImpl::handshake() {
    const RefPtr<HttpRequest> request = makeRef<HttpRequest>();
    // The endpoint's path is not part of this URL: the handshake is for the whole server, and
    // endpoints are joined by packets once the socket is open.
    request->setUrl((_uri.isSecure() ? "https://" : "http://") + _uri.getAuthority() +
                    "/socket.io/1/?EIO=2&transport=polling&b64=true");
    request->setRequestType(HttpRequest::Type::GET);
    // The callback captures a bare `this`, so the hold must be in place before the request goes
    // out. It also keeps the object alive when a failed handshake runs through onClose, which
    // gives up the creation reference; releasing the hold is therefore the callback's last step.
    SocketIO::getInstance()->holdHandshake(this);
    request->setResponseCallback([this](HttpClient* sender, HttpResponse* response) {
        handshakeResponse(sender, response);
        SocketIO::getInstance()->releaseHandshake(this);
    });
    request->setTag("handshake");
    if (_uri.isSecure() && !_caFilePath.empty()) {
        request->setSSLVerification(_caFilePath); // this request only: no other transfer trusts it
    }
    // The parallel road: a server that never answers must not hold other connections' handshakes.
    HttpClient::getInstance()->sendImmediate(request.get());
}

void SIOClientImpl::handshakeResponse(HttpClient* /*sender*/, HttpResponse* response) {
    SocketIOHandshake handshake;
    const bool transferred = response->isSucceed() && response->getResponseCode() < 400;
    const std::vector<char>& body = *response->getResponseData();
    // A failed transfer or a status of 400 or more skips the parsing, and a body that does not
    // parse takes the same way out. fail ends the connection, so nothing may follow it but the
    // return.
    if (!transferred || !parseSocketIOHandshake(std::string(body.begin(), body.end()), &handshake)) {
        log("SIOClientImpl::handshake() failed");
        log("error buffer: %s", response->getErrorBuffer());
        fail(response->getErrorBuffer());
        return;
    }
    // The version and session id must be set before openSocket, which builds its URL from them.
    _version = handshake.version;
    _sid = handshake.sid;
    _heartbeat = handshake.heartbeat;
    _timeout = handshake.timeout;
    openSocket();
}

void SIOClientImpl::fail(const std::string& error) {
    // Each listener hears onError first and then onClose, as onClose below closes the same
    // clients. The snapshot keeps the loop valid if a listener changes the table.
    for (const RefPtr<SIOClient>& client : snapshotOf(_clients)) {
        client->getDelegate()->onError(client.get(), error);
    }
    onClose(nullptr); // the last step: it may free this connection
}

void SIOClientImpl::openSocket() {
    std::string url = (_uri.isSecure() ? "wss://" : "ws://") + _uri.getAuthority();
    // The 0.9 form carries the session id as the last part of the path, the 1.x form as a query
    // value: "abc" gives "/socket.io/1/websocket/abc" or a URL ending in "&sid=abc".
    url += _version == Version::V09x ? "/socket.io/1/websocket/" + _sid
                                     : "/socket.io/1/websocket/?EIO=2&transport=websocket&sid=" + _sid;
    _webSocket = makeRef<WebSocket>();
    if (!_webSocket->init(*this, url, nullptr, _caFilePath)) {
        // Dropped before fail runs, so a listener that calls back in finds no socket and sendText
        // does nothing.
        _webSocket.reset();
        // Nothing would ever arrive: tell the clients and end, rather than wait for ever.
        fail("WebSocket init failed");
    }
}

void SIOClientImpl::onOpen(WebSocket* /*ws*/) {
    // Set first, because send drops packets while this is false and the clients below send their
    // connect packets through it.
    _connected = true;
    SocketIO::getInstance()->addSocket(_uri.getAuthority(), this);
    if (_version == Version::V10x) {
        // Type 5 is the upgrade packet of 1.x; it goes out ahead of the endpoints' connect
        // packets.
        sendText("5");
    }
    // The heartbeat goes out at nine tenths of the interval from the handshake: 25 seconds give
    // 22.5, and 0 is raised to 1 and gives 0.9. The task is registered under `this`, which is how
    // disconnect and onClose remove it; it must be gone before the object is freed.
    if (std::shared_ptr<Scheduler> scheduler = EngineScheduler::get()) {
        // At least a second: a shorter ping interval reads as 0, a heartbeat on every update.
        _heartbeatDue = PatienceTimer(static_cast<double>(static_cast<float>(std::max(_heartbeat, 1)) * 0.9f));
        // Checked on every update: the frame clock alone runs slow when frames are long (dt is capped).
        scheduler->schedule(
            [this](float dt) {
                if (_heartbeatDue.advance(dt)) {
                    _heartbeatDue.restart();
                    heartbeat(dt);
                }
            },
            this, 0.0f, false, "heartbeat");
    }
    for (const RefPtr<SIOClient>& client : snapshotOf(_clients)) {
        client->onOpen();
    }
}

void SIOClientImpl::heartbeat(float /*dt*/) {
    PacketPtr packet(SocketIOPacket::createPacketWithType("heartbeat", _version));
    send(packet.get());
}

void SIOClientImpl::sendText(const std::string& text) {
    if (_webSocket) {
        _webSocket->send(text);
    }
}

void SIOClientImpl::send(SocketIOPacket* packet) {
    if (_connected) {
        // Passing the text through c_str ends it at the first zero byte. JSON arguments are
        // escaped and keep theirs, so this touches only text written as it is, such as a 0.9
        // message.
        const std::string text = packet->toString();
        sendText(std::string(text.c_str()));
    }
}

void SIOClientImpl::connectToEndpoint(const std::string& endpoint) {
    PacketPtr packet(SocketIOPacket::createPacketWithType("connect", _version));
    packet->setEndpoint(endpoint);
    send(packet.get());
}

void SIOClientImpl::send(const std::string& endpoint, const std::string& s) {
    // For 1.x a message travels as an event named "message", so "hi" on "/" goes out as
    // 42["message","hi"].
    if (_version == Version::V10x) {
        emit(endpoint, "message", s);
        return;
    }
    PacketPtr packet(SocketIOPacket::createPacketWithType("message", _version));
    packet->setEndpoint(endpoint);
    packet->addData(s);
    send(packet.get());
}

void SIOClientImpl::emit(const std::string& endpoint, const std::string& eventname, const std::string& args) {
    PacketPtr packet(SocketIOPacket::createPacketWithType("event", _version));
    packet->setEndpoint(endpoint == "/" ? "" : endpoint);
    packet->setEvent(eventname);
    packet->addData(args);
    send(packet.get());
}

SIOClient* SIOClientImpl::getClient(const std::string& endpoint) { return _clients.at(endpoint); }

void SIOClientImpl::addClient(const std::string& endpoint, SIOClient* client) { _clients.insert(endpoint, client); }

void SIOClientImpl::disconnectFromEndpoint(const std::string& endpoint) {
    // Leaving "/" or the only remaining endpoint ends the whole connection. With "/" and "/chat"
    // in the table, leaving "/chat" sends "41/chat" under 1.x and keeps the socket, while leaving
    // "/" closes it for both.
    if (_clients.size() == 1 || endpoint == "/") {
        if (_connected) {
            disconnect();
        }
        return;
    }
    // A 1.x server leaves a namespace on its own disconnect packet.
    sendText((_version == Version::V10x ? "41" : "0::") + endpoint);
    // Held here because the erase and the release in socketClosed may drop the other references.
    const RefPtr<SIOClient> client(getClient(endpoint));
    if (!client) {
        return;
    }
    client->_connected = false;
    _clients.erase(endpoint);
    // Its connection stays, but this endpoint is done: the listener hears the close, and the
    // creation reference goes, as for a connection that closes (else both would live for ever).
    client->socketClosed();
}

void SIOClientImpl::disconnect() {
    // The farewell is sent only on an open socket. The clients are not told here: they stay in the
    // table until the socket reports its end through onClose, which also releases the creation
    // reference that keeps this object alive meanwhile.
    if (_webSocket && _webSocket->getReadyState() == WebSocket::ReadyState::OPEN) {
        sendText(_version == Version::V10x ? "41" : "0::");
    }
    if (std::shared_ptr<Scheduler> scheduler = EngineScheduler::get()) {
        scheduler->unscheduleAllForTarget(this);
    }
    _connected = false;
    // Out of the registry now, so a later connect to this server starts a new connection instead
    // of joining one that is closing. The comparison protects an entry that belongs to another
    // connection.
    if (SocketIO::getInstance()->getSocket(_uri.getAuthority()) == this) {
        SocketIO::getInstance()->removeSocket(_uri.getAuthority());
    }
    if (_webSocket) {
        _webSocket->closeAsync();
    }
}

void SIOClientImpl::onMessage(WebSocket* /*ws*/, const WebSocket::Data& data) {
    SocketIOFrame frame;
    // A negative length counts as 0, and an empty frame is refused by the parser.
    if (!parseSocketIOFrame(_version, data.bytes, static_cast<size_t>(std::max<int64_t>(data.len, 0)), &frame)) {
        return;
    }
    if (!frame.reply.empty()) {
        sendText(frame.reply);
    }
    // A disconnect below may drop the last table reference on this connection.
    const RefPtr<SIOClientImpl> self(this);
    dispatch(frame);
}

void SIOClientImpl::dispatch(const SocketIOFrame& frame) {
    const bool v10 = _version == Version::V10x;
    // In 1.x only type 4 wraps a Socket.IO packet. The answers to pings and probes were already
    // sent by onMessage from frame.reply.
    if (v10 && frame.type != 4) {
        return;
    }
    const int type = v10 ? frame.socketType : frame.type;
    // Looked up and held before the switch, as a disconnect may take the client out of the table
    // and its "disconnect" event is still to be fired. It is null for an unknown endpoint, whose
    // events are dropped.
    const RefPtr<SIOClient> client(getClient(frame.endpoint));
    enum { kConnect, kDisconnect, kEvent, kMessage, kJson, kError, kNone } what = kNone;
    if (v10) {
        what = type == 0 ? kConnect : type == 1 ? kDisconnect : type == 2 ? kEvent : type == 4 ? kError : kNone;
    } else {
        // Indexed by the 0.9 type number, in the order of SocketIOPacket's type names: 5 is an
        // event, while 2 (heartbeat) and 6 (ack) need no action.
        const decltype(what) kinds09[] = {kDisconnect, kConnect, kNone, kMessage, kJson, kEvent, kNone, kError};
        what = type >= 0 && type < 8 ? kinds09[type] : kNone;
    }
    switch (what) {
    case kDisconnect:
        // An endpoint that leaves a connection others still use gets onClose inside this call and
        // its "disconnect" event afterwards, so the listener must outlive its own onClose.
        disconnectFromEndpoint(frame.endpoint);
        if (client) {
            client->fireEvent("disconnect", frame.data);
        }
        break;
    case kConnect:
        if (client) {
            client->onConnect();
            client->fireEvent("connect", frame.data);
        }
        break;
    case kMessage:
    case kJson:
        if (client) {
            client->getDelegate()->onMessage(client.get(), frame.data);
            client->fireEvent(what == kMessage ? "message" : "json", frame.data);
        }
        break;
    case kEvent:
        if (client) {
            client->fireEvent(frame.eventName, frame.data);
            // 1.x frames are not classed as kMessage above, so this is where onMessage hears them,
            // with the data of any event and after the event itself.
            if (v10) {
                client->getDelegate()->onMessage(client.get(), frame.data);
            }
        }
        break;
    case kError:
        log(v10 ? "Error" : "Error\n");
        if (client) {
            client->fireEvent("error", frame.data);
        }
        break;
    case kNone: break;
    }
}

// Runs when the socket ends, or from fail when none could be opened. It must run once per
// connection, as each run gives up the creation reference. The scheduled heartbeat uses a bare
// `this` and is removed before that release.
void SIOClientImpl::onClose(WebSocket* /*ws*/) {
    if (!_clients.empty()) {
        for (const RefPtr<SIOClient>& client : snapshotOf(_clients)) {
            client->socketClosed();
        }
        _connected = false;
        if (std::shared_ptr<Scheduler> scheduler = EngineScheduler::get()) {
            scheduler->unscheduleAllForTarget(this);
        }
        // A newer connection for the same server may have taken the entry.
        if (SocketIO::getInstance()->getSocket(_uri.getAuthority()) == this) {
            SocketIO::getInstance()->removeSocket(_uri.getAuthority());
        }
        _clients.clear();
    }
    release(); // the creation reference: a closed connection is done
}

void SIOClientImpl::onError(WebSocket* /*ws*/, const WebSocket::ErrorCode& error) {
    log("Websocket error received: %d", static_cast<int>(error));
}

// ---- SIOClient --------------------------------------------------------------------------------

SIOClient::SIOClient(const std::string& path, SIOClientImpl* impl, SocketIO::SIODelegate& delegate)
    : _path(path), _socket(impl), _delegate(&delegate) {}

void SIOClient::send(const std::string& s) {
    // True only after the server has confirmed the endpoint with a connect packet, which comes
    // later than the opening of the socket. Until then the caller's own listener gets the error.
    if (_connected) {
        _socket->send(_path, s);
    } else {
        _delegate->onError(this, "Client not yet connected");
    }
}

void SIOClient::emit(const std::string& eventname, const std::string& args) {
    if (_connected) {
        _socket->emit(_path, eventname, args);
    } else {
        _delegate->onError(this, "Client not yet connected");
    }
}

void SIOClient::disconnect() {
    if (_connected) {
        // Cleared before the call, so a listener that disconnects again from its onClose does
        // nothing.
        _connected = false;
        _socket->disconnectFromEndpoint(_path);
    }
}

void SIOClient::onOpen() {
    // The default endpoint needs no connect packet of its own; other paths have to ask for theirs.
    if (_path != "/") {
        _socket->connectToEndpoint(_path);
    }
}

void SIOClient::onConnect() { _connected = true; }

void SIOClient::socketClosed() {
    _connected = false;
    _delegate->onClose(this);
    // Last, since the client may be freed here unless the caller holds it, as the snapshots do.
    release(); // the creation reference, which connect handed over until the connection closes
}

void SIOClient::fireEvent(const std::string& eventName, const std::string& data) {
    _delegate->fireEventToScript(this, eventName, data);
}

} // namespace network
} // namespace velamo
