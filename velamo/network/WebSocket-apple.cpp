#include "velamo/network/WebSocket.h"

#include "shim/objc/PlatformLog.h"
#include "shim/websocket/WebSocketClient.h"
#include "velamo/base/EngineScheduler.h"
#include "velamo/base/VLScheduler.h"
#include "velamo/network/HttpClient.h"
#include "shim/transfer/BundledCertificate.h"

#include <utility>

namespace velamo {
namespace network {

using shim::objc::platformLog;

// Between the WebSocket and its client connection: maps states and turns the client's callbacks
// into delegate notifications. Main thread.
class WebSocketImpl : public shim::WebSocketClient::Delegate {
public:
    WebSocketImpl(WeakPtr<WebSocket> ws, WebSocket::Delegate* delegate, std::string url)
        : _ccws(std::move(ws)), _delegate(delegate), _url(std::move(url)) {}

    // False when the client refuses the URL text.
    bool initWithURL(const std::vector<std::string>& protocols, const std::string* caCertificate,
                     std::shared_ptr<WebSocketImpl> self, shim::MainQueueFunction mainQueue);

    void sendString(const std::string& message) { _ws->sendText(message.data(), message.size()); }
    void sendData(const unsigned char* bytes, size_t len) { _ws->sendData(bytes, len); }
    void closeAsync() {
        _closing = true;
        _readyState = WebSocket::ReadyState::CLOSING;
        _ws->close();
    }
    WebSocket::ReadyState getReadyState() const { return _readyState; }
    const std::string& getProtocol() const { return _selectedProtocol; }
    WebSocket::Delegate* getDelegate() const { return _delegate; }

    void webSocketDidOpen(const std::string& selectedProtocol) override;
    void webSocketDidFail(const std::string& error) override;
    void webSocketDidReceiveText(const std::string& text) override;
    void webSocketDidReceiveData(const std::string& bytes) override;
    void webSocketDidClose(int code, const std::string& reason, bool clean) override;
    void webSocketDidStartClosing() override { _readyState = WebSocket::ReadyState::CLOSING; }

private:
    std::unique_ptr<shim::WebSocketClient> _ws;
    // Null once the WebSocket is gone or has moved to another connection.
    WeakPtr<WebSocket> _ccws;
    WebSocket::Delegate* _delegate;
    std::string _url;
    std::string _selectedProtocol;
    // Set by closeAsync: messages the peer sent before seeing the close are no longer delivered.
    bool _closing = false;
    // Kept here, on the main thread, and changed with the callbacks: a script never sees the
    // connection closed before its close event.
    WebSocket::ReadyState _readyState = WebSocket::ReadyState::CONNECTING;
};

bool WebSocketImpl::initWithURL(const std::vector<std::string>& protocols, const std::string* caCertificate,
                                std::shared_ptr<WebSocketImpl> self, shim::MainQueueFunction mainQueue) {
    _ws = shim::WebSocketClient::create(_url, protocols, caCertificate, std::move(mainQueue));
    if (!_ws) {
        return false;
    }
    _ws->setDelegate(self);
    _ws->open();
    return true;
}

void WebSocketImpl::webSocketDidOpen(const std::string& selectedProtocol) {
    if (!_ccws) {
        platformLog("WebSocketImpl webSocketDidOpen was destroyed!");
        return;
    }
    _selectedProtocol = selectedProtocol;
    if (_readyState == WebSocket::ReadyState::CONNECTING) {
        _readyState = WebSocket::ReadyState::OPEN;
    }
    _delegate->onOpen(_ccws.get());
}

void WebSocketImpl::webSocketDidFail(const std::string& error) {
    if (!_ccws) {
        platformLog("WebSocketImpl didFailWithError was destroyed!");
        return;
    }
    platformLog(":( Websocket Failed With Error %s", error.c_str());
    _readyState = WebSocket::ReadyState::CLOSED;
    const WebSocket::ErrorCode code = WebSocket::ErrorCode::UNKNOWN;
    _delegate->onError(_ccws.get(), code);
    // The delegate may have dropped the WebSocket inside onError.
    if (_ccws) {
        _delegate->onClose(_ccws.get());
    }
}

void WebSocketImpl::webSocketDidReceiveText(const std::string& text) {
    if (!_ccws) {
        platformLog("WebSocketImpl didReceiveMessageWithString was destroyed!");
        return;
    }
    if (_closing) {
        return;
    }
    WebSocket::Data data;
    data.bytes = const_cast<char*>(text.c_str());
    data.len = static_cast<int64_t>(text.size()) + 1;
    data.isBinary = false;
    _delegate->onMessage(_ccws.get(), data);
}

void WebSocketImpl::webSocketDidReceiveData(const std::string& bytes) {
    if (!_ccws) {
        platformLog("WebSocketImpl didReceiveMessageWithData was destroyed!");
        return;
    }
    if (_closing) {
        return;
    }
    WebSocket::Data data;
    data.bytes = const_cast<char*>(bytes.data());
    data.len = static_cast<int64_t>(bytes.size());
    data.isBinary = true;
    _delegate->onMessage(_ccws.get(), data);
}

void WebSocketImpl::webSocketDidClose(int /*code*/, const std::string& /*reason*/, bool /*clean*/) {
    if (!_ccws) {
        platformLog("WebSocketImpl didCloseWithCode was destroyed!");
        return;
    }
    _readyState = WebSocket::ReadyState::CLOSED;
    _delegate->onClose(_ccws.get());
}

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() = default;

bool WebSocket::init(const Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath) {
    if (url.empty()) {
        return false;
    }
    if (!EngineScheduler::get()) {
        return false;
    }
    // A CA that cannot be found still counts as given: wss then fails rather than trust more.
    const std::string caCertificate = caFilePath.empty() ? std::string() : shim::bundledCertificate(caFilePath);
    // The connection this object had (if any) no longer reaches it.
    _weakFactory.invalidateWeakPtrs();
    auto created = std::make_shared<WebSocketImpl>(_weakFactory.getWeakPtr(), const_cast<Delegate*>(&delegate), url);
    const std::vector<std::string> none;
    // The client's callbacks are script work of the running VM, posted to the scheduler attached
    // now, which the connection keeps alive: its close still reaches a Socket.IO connection when
    // the application has gone.
    if (!created->initWithURL(protocols != nullptr ? *protocols : none, caFilePath.empty() ? nullptr : &caCertificate,
                              created, Scheduler::mainQueueOf(EngineScheduler::get(), Scheduler::PostedWork::BoundToVM))) {
        impl.reset();
        return false;
    }
    impl = std::move(created);
    return true;
}

bool WebSocket::sendAllowed() const {
    if (getReadyState() != ReadyState::OPEN) {
        platformLog("Couldn't send message since websocket wasn't opened!");
        return false;
    }
    return true;
}

void WebSocket::send(const std::string& message) {
    if (sendAllowed()) {
        impl->sendString(message);
    }
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) {
    if (sendAllowed()) {
        impl->sendData(binaryMsg, len);
    }
}

void WebSocket::closeAsync() {
    if (!impl) {
        return;
    }
    const ReadyState state = getReadyState();
    if (state == ReadyState::CLOSING || state == ReadyState::CLOSED) {
        platformLog("WebSocket (%p) was closed, no need to close it again!", static_cast<void*>(this));
        return;
    }
    impl->closeAsync();
}

void WebSocket::closeAsync(int /*code*/, const std::string& /*reason*/) { closeAsync(); }

WebSocket::ReadyState WebSocket::getReadyState() const {
    return impl ? impl->getReadyState() : ReadyState::CONNECTING;
}

const std::string& WebSocket::getProtocol() const {
    static const std::string kNone;
    return impl ? impl->getProtocol() : kNone;
}

WebSocket::Delegate* WebSocket::getDelegate() const { return impl ? impl->getDelegate() : nullptr; }

} // namespace network
} // namespace velamo
