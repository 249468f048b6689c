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

#include <cerrno>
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

enum class Until { AnswerHead, Closed };

// Runs the server while the client sends `bytes`; then either waits for a whole answer head
// (true) or half-closes and reads until the server ends the connection. False once it has ended.
// Bounded: the server ends every connection once the client has stopped sending; a head it does
// not answer (one announcing a body) is given up on after a few hundred turns.
bool pump(Harness& harness, int fd, const std::string& bytes, Until until) {
    size_t sent = 0;
    bool shut = false;
    std::string answer;
    const int rounds = until == Until::AnswerHead ? 500 : 20000;
    for (int round = 0; round < rounds; ++round) {
        uv_run(&harness.loop, UV_RUN_NOWAIT);
        if (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        } else if (until == Until::AnswerHead) {
            if (answer.find("\r\n\r\n") != std::string::npos) {
                return true;
            }
        } else if (!shut) {
            shutdown(fd, SHUT_WR);
            shut = true;
        }
        char sink[65536];
        const ssize_t n = recv(fd, sink, sizeof(sink), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return false;
        }
        if (n > 0 && until == Until::AnswerHead) {
            answer.append(sink, static_cast<size_t>(n));
        }
        if (n < 0) {
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 0);
        }
    }
    return until == Until::AnswerHead;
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
    // The request head goes first and the rest only after the answer: bytes that arrive with the
    // upgrade request are dropped by the server, so frames behind it would never be read.
    const size_t headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string::npos || pump(*harness, fd, input.substr(0, headEnd + 4), Until::AnswerHead)) {
        pump(*harness, fd, headEnd == std::string::npos ? input : input.substr(headEnd + 4), Until::Closed);
    }
    close(fd);
    for (int round = 0; round < 100 && harness->delegate.connected; ++round) {
        uv_run(&harness->loop, UV_RUN_NOWAIT);
    }
    uv_run(&harness->loop, UV_RUN_NOWAIT);
    return 0;
}
