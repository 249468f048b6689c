#pragma once

#include "velamo/base/VLRef.h"
#include "velamo/network/WebSocket.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

// The script class WebSocket on the global object.
bool register_all_websocket(se::Object* obj);

// Forwards one connection's notifications to the handler properties of its script object.
// Main thread.
class JSB_WebSocketDelegate : public velamo::Ref, public velamo::network::WebSocket::Delegate {
public:
    JSB_WebSocketDelegate() = default;
    ~JSB_WebSocketDelegate() override;

    void onOpen(velamo::network::WebSocket* ws) override;
    void onMessage(velamo::network::WebSocket* ws, const velamo::network::WebSocket::Data& data) override;
    void onClose(velamo::network::WebSocket* ws) override;
    void onError(velamo::network::WebSocket* ws, const velamo::network::WebSocket::ErrorCode& error) override;

    void setJSDelegate(const se::Value& jsDelegate);
    // The script object's explicit root, given up by the first error or close.
    void holdExplicitRoot() { _explicitRootHeld = true; }
    // Attaches the script object to the global object once per connection.
    void attachOnce(se::Object* global);
    // The script object is being finalized: its value goes now, while its VM still runs.
    void forgetScriptObject() { _jsDelegate.setUndefined(); }

private:
    // Calls the handler `name` with a new event of `type`; `data` is only set for messages.
    void dispatch(velamo::network::WebSocket* ws, const char* type, const char* handler,
                  const velamo::network::WebSocket::Data* data);
    void giveUpExplicitRoot(se::Object* obj);
    // The script side of a close: the handler, the roots and the attachment.
    void closeScriptObject(velamo::network::WebSocket* ws);

    se::Value _jsDelegate;
    bool _explicitRootHeld = false;
    bool _attached = false;
};
