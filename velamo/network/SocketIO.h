#pragma once

#include "velamo/base/VLMap.h"
#include "velamo/base/PatienceTimer.h"
#include "velamo/base/VLRef.h"
#include "velamo/base/RefPtr.h"
#include "velamo/base/VLVector.h"
#include "velamo/network/SocketIOPacket.h"
#include "velamo/network/Uri.h"
#include "velamo/network/WebSocket.h"

#include <string>

namespace velamo {
namespace network {

class HttpClient;
class HttpResponse;
class SIOClient;
class SIOClientImpl;

// The registry of Socket.IO connections, one per server authority. Main thread.
class SocketIO {
public:
    // The listener of one endpoint's events.
    class SIODelegate {
    public:
        virtual ~SIODelegate() = default;
        virtual void onConnect(SIOClient* client);
        virtual void onMessage(SIOClient* client, const std::string& data);
        virtual void onClose(SIOClient* client) = 0;
        virtual void onError(SIOClient* client, const std::string& data) = 0;
        virtual void fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data);
    };

    static SocketIO* getInstance();
    // A new client for the URL's endpoint; the caller owns its creation reference until the
    // connection closes (see SIOClient). `caFilePath` names the CA as HTTP requests do.
    static SIOClient* connect(const std::string& uri, SIODelegate& delegate, const std::string& caFilePath = "");

    SIOClientImpl* getSocket(const std::string& uri);
    void addSocket(const std::string& uri, SIOClientImpl* socket);
    void removeSocket(const std::string& uri);
    // A connection whose handshake is under way belongs here (retained) until its answer has
    // been handled; one still waiting when the program ends lasts to the end with the registry.
    void holdHandshake(SIOClientImpl* socket);
    void releaseHandshake(SIOClientImpl* socket);

private:
    SocketIO() = default;
    virtual ~SocketIO() = default;

    Map<std::string, SIOClientImpl*> _sockets;
    Vector<SIOClientImpl*> _handshaking;
};

// One server connection: handshake over HTTP, then one WebSocket as transport. Main thread.
class SIOClientImpl : public Ref, public WebSocket::Delegate {
public:
    static SIOClientImpl* create(const Uri& uri, const std::string& caFilePath);
    ~SIOClientImpl() override;

    bool init() { return true; }
    void connect();
    void disconnect();
    SIOClient* getClient(const std::string& endpoint);
    void addClient(const std::string& endpoint, SIOClient* client);
    void connectToEndpoint(const std::string& endpoint);
    void disconnectFromEndpoint(const std::string& endpoint);
    void send(SocketIOPacket* packet);
    void send(const std::string& endpoint, const std::string& s);
    void emit(const std::string& endpoint, const std::string& eventname, const std::string& args);
    void heartbeat(float dt);

    void onOpen(WebSocket* ws) override;
    void onMessage(WebSocket* ws, const WebSocket::Data& data) override;
    void onClose(WebSocket* ws) override;
    void onError(WebSocket* ws, const WebSocket::ErrorCode& error) override;

private:
    SIOClientImpl(const Uri& uri, const std::string& caFilePath);
    void handshake();
    void handshakeResponse(HttpClient* sender, HttpResponse* response);
    void openSocket();
    // Tells every client of the failure, then ends the connection.
    void fail(const std::string& error);
    void sendText(const std::string& text);
    void dispatch(const SocketIOFrame& frame);

    int _heartbeat = 0;
    int _timeout = 0;
    // The next heartbeat's due time: slow frames must not make the server give up on us.
    PatienceTimer _heartbeatDue;
    std::string _sid;
    Uri _uri;
    std::string _caFilePath;
    bool _connected = false;
    SocketIOPacket::SocketIOVersion _version = SocketIOPacket::SocketIOVersion::V09x;
    RefPtr<WebSocket> _webSocket;
    Map<std::string, SIOClient*> _clients;
};

// One endpoint of a connection. Main thread.
class SIOClient : public Ref {
public:
    SIOClient(const std::string& path, SIOClientImpl* impl, SocketIO::SIODelegate& delegate);
    ~SIOClient() override = default;

    void send(const std::string& s);
    void emit(const std::string& eventname, const std::string& args);
    void disconnect();
    void setTag(const char* tag) { _tag = tag != nullptr ? tag : ""; }
    const char* getTag() const { return _tag.c_str(); }
    SocketIO::SIODelegate* getDelegate() const { return _delegate; }

    void onOpen();
    void onConnect();
    void socketClosed();
    void fireEvent(const std::string& eventName, const std::string& data);

private:
    friend class SIOClientImpl;

    std::string _path;
    std::string _tag;
    bool _connected = false;
    SIOClientImpl* _socket;
    SocketIO::SIODelegate* _delegate;
};

} // namespace network
} // namespace velamo
