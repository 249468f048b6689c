#pragma once

#include "shim/foundation/MainQueueFunction.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shim {

class WebSocketService;
struct WebSocketLink;

// One RFC 6455 client connection. Its network work runs on the shared service thread; every
// callback reaches the delegate through the main queue given at creation, never inside a call.
// Created, used and destroyed on the main thread.
class WebSocketClient {
public:
    // The service thread's view of the connection; what a caller shows follows the callbacks.
    enum class ReadyState { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

    // Held weakly: a delegate that is gone when a callback is run misses it.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void webSocketDidOpen(const std::string& selectedProtocol) = 0;
        // A refused connection or handshake, or a peer breaking the protocol. The client counts as
        // closed afterwards; no close callback follows.
        virtual void webSocketDidFail(const std::string& error) = 0;
        virtual void webSocketDidReceiveText(const std::string& text) = 0;
        virtual void webSocketDidReceiveData(const std::string& bytes) = 0;
        virtual void webSocketDidClose(int code, const std::string& reason, bool clean) = 0;
        // The peer started the closing handshake; the close callback follows.
        virtual void webSocketDidStartClosing() {}
    };

    using MainQueue = MainQueueFunction;

    // A longer message from the peer fails the connection (close code 1009).
    static constexpr size_t kMaxMessageSize = 64 * 1024 * 1024;

    // Null when `url` is not URL text or a protocol is not an HTTP token. For wss, `caCertificate`
    // (one DER certificate), when given, is the only trust anchor (a certificate that does not
    // load fails the connection); without it the system's certificates are. Peer and host name
    // are always verified.
    static std::unique_ptr<WebSocketClient> create(const std::string& url, const std::vector<std::string>& protocols,
                                                   const std::string* caCertificate, MainQueue mainQueue);
    // Starts closing a connection that is still open; no callback follows.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    void setDelegate(std::weak_ptr<Delegate> delegate);
    // Starts connecting; a URL this client cannot serve fails through the delegate.
    void open();
    void sendText(const char* bytes, size_t length);
    void sendData(const uint8_t* bytes, size_t length);
    // A close with status 1000 and no reason, also while connecting.
    void close();
    // Received messages handed to the main queue and not yet delivered or dropped there.
    size_t undeliveredMessages() const;

private:
    WebSocketClient(std::shared_ptr<WebSocketService> service, std::shared_ptr<WebSocketLink> link);
    void queueMessage(const char* bytes, size_t length, bool binary);
    void wake();


    // Null when the service could not start.
    std::shared_ptr<WebSocketService> _service;
    std::shared_ptr<WebSocketLink> _link;
};

} // namespace shim
