#pragma once

#include "velamo/base/VLRef.h"
#include "velamo/network/SocketIO.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <string>
#include <unordered_map>

// The script class SocketIO on the global object.
bool register_all_socketio(se::Object* obj);

// Calls the script callbacks registered with `on` for one client's events. Main thread.
class JSB_SocketIODelegate : public velamo::Ref, public velamo::network::SocketIO::SIODelegate {
public:
    JSB_SocketIODelegate() = default;
    ~JSB_SocketIODelegate() override = default;

    void onConnect(velamo::network::SIOClient* client) override;
    void onMessage(velamo::network::SIOClient* client, const std::string& data) override;
    void onClose(velamo::network::SIOClient* client) override;
    void onError(velamo::network::SIOClient* client, const std::string& data) override;
    void fireEventToScript(velamo::network::SIOClient* client, const std::string& eventName,
                           const std::string& data) override;

    void addEvent(const std::string& eventName, const se::Value& callback, const se::Value& target);
    // The client object is being finalized: its callbacks go now, while their VM still runs.
    void clearEvents() { _eventCallbacks.clear(); }

private:
    // Each entry: the callback (rooted while held), then the target used as this.
    std::unordered_map<std::string, se::ValueArray> _eventCallbacks;
};
