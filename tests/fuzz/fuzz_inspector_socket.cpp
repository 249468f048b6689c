// The debugger's network front on loopback: HTTP requests, the WebSocket upgrade and client
// frames from one connection. "@PORT@" in the input becomes the server's port, so that seeds
// can carry a Host header the server accepts.

#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/inspector_socket_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

using node::inspector::InspectorSocketServer;

class EchoDelegate final : public node::inspector::SocketServerDelegate {
public:
    bool StartSession(int, const std::string&) override {
        if (connected) {
            return false;
        }
        connected = true;
        return true;
    }
    void EndSession(int) override { connected = false; }
    void MessageReceived(int session_id, const std::string& message) override { server->Send(session_id, message); }
    std::vector<std::string> GetTargetIds() override { return {"fuzz-target"}; }
    std::string GetTargetTitle(const std::string&) override { return "title \"with\" \\ and \n"; }
    std::string GetTargetUrl(const std::string&) override { return "file:///fuzz"; }
    void ServerDone() override {}

    InspectorSocketServer* server = nullptr;
    bool connected = false;
};

struct Harness {
    Harness() : server(&delegate, &loop, "127.0.0.1", 0, nullptr) {
        uv_loop_init(&loop);
        delegate.server = &server;
        server.Start();
        port = std::to_string(server.Port());
    }
    uv_loop_t loop;
    EchoDelegate delegate;
    InspectorSocketServer server;
    std::string port;
};

int connectTo(const std::string& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();
    std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t at = input.find("@PORT@"); at != std::string::npos; at = input.find("@PORT@", at)) {
        input.replace(at, 6, harness->port);
    }
    const int fd = connectTo(harness->port);
    if (fd < 0) {
        return 0;
    }
    size_t sent = 0;
    bool shut = false;
    // Bounded: the server ends every connection once the client has stopped sending.
    for (int round = 0; round < 20000; ++round) {
        uv_run(&harness->loop, UV_RUN_NOWAIT);
        if (sent < input.size()) {
            const ssize_t n = send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        } else if (!shut) {
            shutdown(fd, SHUT_WR);
            shut = true;
        }
        char sink[65536];
        const ssize_t n = recv(fd, sink, sizeof(sink), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        if (n < 0) {
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 0);
        }
    }
    close(fd);
    for (int round = 0; round < 100 && harness->delegate.connected; ++round) {
        uv_run(&harness->loop, UV_RUN_NOWAIT);
    }
    uv_run(&harness->loop, UV_RUN_NOWAIT);
    return 0;
}
