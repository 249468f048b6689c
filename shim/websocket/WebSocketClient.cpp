/*
 * Gives the program its end of a WebSocket connection; the network work belongs to a service
 * reached through wake(). The two sides share a WebSocketLink: create() fills in its target and
 * trust settings, and later calls set flags or queue messages under its mutex, then wake the
 * service. No call here waits for the network. Set the delegate first, then call open().
 */
#include "shim/websocket/WebSocketClient.h"

#include "shim/foundation/HttpToken.h"
#include "shim/websocket/WebSocketLink.h"
#include "shim/websocket/WebSocketService.h"
#include "shim/transfer/HeaderText.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace shim {

namespace {

// Characters that never appear in URL text (RFC 3986): such a text is not a URL.
bool isUrlText(const std::string& url) {
    return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Non-ASCII bytes fail too, so they must come already encoded. A NUL is caught by the
        // first test, before strchr could match it with its terminator.
        return u <= 0x20 || u >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr;
    });
}

std::string joined(const std::vector<std::string>& protocols) {
    std::string out;
    for (const std::string& protocol : protocols) {
        out += (out.empty() ? "" : ", ") + protocol;
    }
    return out;
}

// Splits the URL into the link's scheme, address, port, path and Host header.
void describeTarget(const std::string& url, WebSocketLink* link) {
    // lws_parse_uri writes terminators into its input and returns pointers into it, hence a
    // writable copy, and strings copied out before it goes away.
    std::vector<char> text(url.begin(), url.end());
    text.push_back('\0');
    const char* scheme = "";
    const char* address = "";
    const char* path = "";
    int port = 0;
    if (url.find("://") == std::string::npos ||
        lws_parse_uri(text.data(), &scheme, &address, &port, &path) != 0) {
        return; // open() reports it
    }
    link->scheme = header::lowerCase(scheme);
    link->address = address;
    link->port = port;
    // The parser drops the path's leading slash, so it is put back.
    link->path = std::string("/") + path;
    const bool ipv6 = link->address.find(':') != std::string::npos;
    // An IPv6 address needs brackets in the Host header, or its colons would run into the port's.
    link->hostHeader = ipv6 ? "[" + link->address + "]" : link->address;
    const int defaultPort = link->scheme == "wss" ? 443 : 80;
    // The port is named when it is not the scheme's default: wss on 8443 adds ":8443", wss on 443
    // adds nothing.
    if (port != defaultPort) {
        link->hostHeader += ":" + std::to_string(port);
    }
}

} // namespace

std::unique_ptr<WebSocketClient> WebSocketClient::create(const std::string& url,
                                                         const std::vector<std::string>& protocols,
                                                         const std::string* caCertificate, MainQueue mainQueue) {
    // Each subprotocol goes into a handshake header: a non-token could add header lines.
    if (!isUrlText(url) || !mainQueue || !std::all_of(protocols.begin(), protocols.end(), isHttpToken)) {
        return nullptr;
    }
    // Without a service (the system refused its thread) the client still comes: open() fails it.
    std::shared_ptr<WebSocketService> service = WebSocketService::shared();
    auto link = std::make_shared<WebSocketLink>();
    describeTarget(url, link.get());
    link->protocols = joined(protocols);
    // Depends on the pointer and not the content: an empty certificate still counts as custom
    // trust.
    link->customTrust = caCertificate != nullptr;
    link->caCertificate = caCertificate != nullptr ? *caCertificate : std::string();
    link->mainQueue = std::move(mainQueue);
    link->service = service;
    return std::unique_ptr<WebSocketClient>(new WebSocketClient(std::move(service), std::move(link)));
}

WebSocketClient::WebSocketClient(std::shared_ptr<WebSocketService> service, std::shared_ptr<WebSocketLink> link)
    : _service(std::move(service)), _link(std::move(link)) {}

// Asks for the close and does not wait for it. The link is shared, so a service that holds it can
// finish after the client is gone.
WebSocketClient::~WebSocketClient() {
    {
        std::lock_guard<std::mutex> lock(_link->mutex);
        _link->closeRequested = true;
    }
    wake();
}

// Takes no lock, so call it before the first wake() hands the link to the service.
void WebSocketClient::setDelegate(std::weak_ptr<Delegate> delegate) { _link->delegate = std::move(delegate); }

void WebSocketClient::open() {
    {
        std::lock_guard<std::mutex> lock(_link->mutex);
        _link->openRequested = true;
    }
    if (!_service) {
        // The link is marked closed before the delegate is notified, so a callback that looks at
        // the state finds it final.
        _link->finished = true;
        _link->state = ReadyState::Closed;
        _link->notify([](Delegate& d) { d.webSocketDidFail("cannot start the WebSocket service thread"); });
        return;
    }
    wake();
}

void WebSocketClient::wake() {
    if (_service) {
        _service->wake(_link);
    }
}

void WebSocketClient::queueMessage(const char* bytes, size_t length, bool binary) {
    WebSocketLink::Message message;
    message.binary = binary;
    // libwebsockets writes the frame header into the LWS_PRE bytes before the payload, so a 5-byte
    // message takes LWS_PRE + 5 bytes. The buffer is built before the lock is taken, to hold the
    // lock briefly.
    message.buffer.reserve(LWS_PRE + length);
    message.buffer.assign(LWS_PRE, '\0');
    message.buffer.append(bytes, length);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(_link->mutex);
        // Messages after a close request are dropped without a report; those queued before open()
        // are kept.
        if (_link->closeRequested) {
            return;
        }
        _link->outbox.push_back(std::move(message));
        // One wake (a write to the service's pipe) per burst of messages, not one per message.
        wake = !_link->wakeQueued;
        _link->wakeQueued = true;
    }
    // Woken after the lock is released, so the service need not wait for the mutex.
    if (wake) {
        this->wake();
    }
}

void WebSocketClient::sendText(const char* bytes, size_t length) { queueMessage(bytes, length, false); }

void WebSocketClient::sendData(const uint8_t* bytes, size_t length) {
    queueMessage(reinterpret_cast<const char*>(bytes), length, true);
}

size_t WebSocketClient::undeliveredMessages() const { return _link->undeliveredMessages.load(); }

// Later calls return early, so a repeated close() does not wake the service again. Messages
// already in the outbox are left there.
void WebSocketClient::close() {
    {
        std::lock_guard<std::mutex> lock(_link->mutex);
        if (_link->closeRequested) {
            return;
        }
        _link->closeRequested = true;
    }
    wake();
}

} // namespace shim
