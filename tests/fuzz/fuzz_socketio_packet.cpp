// The Socket.IO readers on what a server sends: the first byte picks the handshake reader or the
// frame reader of protocol 0.9 or 1.x; the rest is the server's text.
#include "velamo/network/SocketIOPacket.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    using Version = velamo::network::SocketIOPacket::SocketIOVersion;
    switch (data[0] % 3) {
    case 0: {
        velamo::network::SocketIOHandshake handshake;
        velamo::network::parseSocketIOHandshake(std::string(text, length), &handshake);
        break;
    }
    default: {
        velamo::network::SocketIOFrame frame;
        velamo::network::parseSocketIOFrame(data[0] % 3 == 1 ? Version::V09x : Version::V10x, text, length, &frame);
        break;
    }
    }
    return 0;
}
