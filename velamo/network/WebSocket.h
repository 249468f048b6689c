#pragma once

#include "velamo/base/VLRef.h"
#include "velamo/base/WeakPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velamo {
namespace network {

class WebSocketImpl;

// One WebSocket connection (ws:// or wss://). Every call and every delegate notification happens
// on the main thread; notifications arrive through the network scheduler, never inside a call.
class WebSocket : public Ref {
public:
    enum class ReadyState { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    enum class ErrorCode : int32_t { TIME_OUT = 0, CONNECTION_FAILURE = 1, UNKNOWN = 2 };

    // One received message, valid during onMessage only.
    struct Data {
        char* bytes = nullptr;
        // Text: the length with its terminating zero; binary: the payload length.
        int64_t len = 0;
        int64_t reservedCount = 0;
        bool isBinary = false;
        void* reservedPointer = nullptr;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    WebSocket();
    // Calls no delegate operation; notifications still on their way are dropped.
    ~WebSocket() override;

    // False for an empty URL, a text that is not a URL, or no engine scheduler attached. A non-empty `caFilePath` names the CA as HTTP requests do
    // ("ca.pem": the bundle's DER resource "ca.der"), the only trust anchor for wss.
    bool init(const Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = "");

    // Text is sent whole, zero bytes included.
    void send(const std::string& message);
    void send(const unsigned char* binaryMsg, unsigned int len);
    void closeAsync();
    // Code and reason are not sent: every close is 1000 without reason.
    void closeAsync(int code, const std::string& reason);

    ReadyState getReadyState() const;
    const std::string& getProtocol() const;
    std::string getExtensions() const { return std::string(); }
    int64_t getBufferedAmount() const { return 0; }
    Delegate* getDelegate() const;

private:
    bool sendAllowed() const;

    std::shared_ptr<WebSocketImpl> impl;
    // Last: the connection's notifications stop reaching this object before anything else goes.
    WeakPtrFactory<WebSocket> _weakFactory{this};
};

} // namespace network
} // namespace velamo
