// The Socket.IO readers on what a server sends: the first byte picks the handshake reader or the
// frame reader of protocol 0.9 or 1.x; the rest is the server's text. A frame read is made of
// pieces of that text: its event name, endpoint (or the default "/") and data.
#include "velamo/network/SocketIOPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const std::string input(text, length);
    using Version = velamo::network::SocketIOPacket::SocketIOVersion;
    switch (data[0] % 3) {
    case 0: {
        velamo::network::SocketIOHandshake handshake;
        velamo::network::parseSocketIOHandshake(input, &handshake);
        break;
    }
    default: {
        velamo::network::SocketIOFrame frame;
        const Version version = data[0] % 3 == 1 ? Version::V09x : Version::V10x;
        if (velamo::network::parseSocketIOFrame(version, text, length, &frame) &&
            (input.find(frame.eventName) == std::string::npos || input.find(frame.data) == std::string::npos ||
             (frame.endpoint != "/" && input.find(frame.endpoint) == std::string::npos))) {
            std::abort();
        }
        break;
    }
    }
    return 0;
}
