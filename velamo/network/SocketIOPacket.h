#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velamo {
namespace network {

// One outgoing Socket.IO packet of protocol 0.9 ("type:id:endpoint:data").
class SocketIOPacket {
public:
    enum class SocketIOVersion { V09x = 0, V10x = 1 };

    SocketIOPacket();
    virtual ~SocketIOPacket() = default;

    // A packet of the version's class with the type set; owned by the caller.
    static SocketIOPacket* createPacketWithType(const std::string& type, SocketIOVersion version);

    void initWithType(const std::string& packetType) { _type = packetType; }
    void setEndpoint(const std::string& endpoint) { _endpoint = endpoint; }
    void setEvent(const std::string& event) { _eventName = event; }
    void addData(const std::string& data) { _args.push_back(data); }

    virtual int typeAsNumber() const;
    // The data part of the packet text.
    virtual std::string stringify() const;
    // The whole packet text.
    std::string toString() const;

protected:
    std::string _eventName;
    std::vector<std::string> _args;
    std::string _endpoint;
    std::string _endpointSeparator;
    std::string _type;
    std::string _separator;
    std::vector<std::string> _typeNames;
};

// One outgoing packet of protocol 1.x on engine protocol 2: the engine type, then the socket type.
class SocketIOPacketV10x : public SocketIOPacket {
public:
    SocketIOPacketV10x();

    int typeAsNumber() const override;
    std::string stringify() const override;

private:
    std::vector<std::string> _socketTypeNames;
};

// What a handshake reply says.
struct SocketIOHandshake {
    SocketIOPacket::SocketIOVersion version = SocketIOPacket::SocketIOVersion::V09x;
    std::string sid;
    // Whole seconds.
    int heartbeat = 0;
    int timeout = 0;
};

// Reads a handshake reply body (the form tells the version apart); false when it is unreadable.
bool parseSocketIOHandshake(const std::string& body, SocketIOHandshake* out);

// One received frame taken apart.
struct SocketIOFrame {
    // 0.9: the packet type; 1.x: the engine packet type.
    int type = 0;
    // 1.x engine type 4 only: the socket packet type; -1 otherwise.
    int socketType = -1;
    std::string endpoint;
    std::string data;
    std::string eventName;
    // A text to send back at once (1.x ping and probe answers); empty when none.
    std::string reply;
};

// Reads a received WebSocket frame of `len` bytes (cut at its first zero byte); false when the
// frame is to be ignored.
bool parseSocketIOFrame(SocketIOPacket::SocketIOVersion version, const char* bytes, size_t len, SocketIOFrame* out);

} // namespace network
} // namespace velamo
