#pragma once

#include <sys/types.h>

#include <string>

// A raw TCP client on 127.0.0.1 speaking just enough HTTP and WebSocket to probe the debugger.
class LoopbackClient {
public:
    struct Frame {
        int first = 0; // FIN, RSV and opcode byte
        std::string payload;
    };

    explicit LoopbackClient(int port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return _fd >= 0; }
    void send(const std::string& bytes);
    // One response: head and Content-Length body, or everything until the peer closes.
    std::string readHttpResponse(int timeoutMs);
    // True when the peer closes within the time; the bytes read on the way are dropped.
    bool closedWithin(int timeoutMs);

    // Sends the upgrade request (Host 127.0.0.1:port unless `headers` has one) and reads the answer.
    std::string upgrade(const std::string& path, const std::string& headers = "");
    // A masked client frame with this first byte.
    void sendFrame(int first, const std::string& payload, bool masked = true);
    bool readFrame(Frame* frame, int timeoutMs);
    // Reads frames until a text frame holds `"id":id`; its payload, or empty.
    std::string readReply(int id, int timeoutMs);

private:
    // Appends what arrives within the time: the byte count, 0 when the peer closed, -1 on a time-out.
    ssize_t readSome(int timeoutMs);
    bool fill(size_t count, int timeoutMs);

    int _fd = -1;
    int _port;
    std::string _buffer;
};

// A masked client frame with this first byte; the length in its shortest form.
std::string clientFrame(int first, const std::string& payload, bool masked = true);
// A loopback port nobody listens on right now.
int freeLoopbackPort();
// A protocol message evaluating `expression` (no quotes or backslashes in it).
std::string evaluateMessage(int id, const std::string& expression);
