/*
 * Hand-builds HTTP and WebSocket bytes, sends them to a loopback server over a blocking socket and
 * parses the answers. Received bytes collect in _buffer through readSome; fill waits until enough
 * are there, and the HTTP and frame readers cut their message off the front, leaving later bytes
 * for the next call. Both parse from the buffer's first byte, so the upgrade answer has to be
 * consumed before frames are read. Each reader turns its time-out into one deadline that all its
 * waits share.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// Clamped at 0 because poll takes a negative time-out as "wait forever"; with 0 it still reports
// data that has already arrived.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// Binding to port 0 lets the kernel pick a port, which getsockname then reads back. Closing the
// socket gives up the reservation, so use the port soon.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

std::string evaluateMessage(int id, const std::string& expression) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"" +
           expression + "\"}}";
}

std::string clientFrame(int first, const std::string& payload, bool masked) {
    std::string frame(1, static_cast<char>(first));
    const int maskBit = masked ? 0x80 : 0;
    if (payload.size() <= 125) {
        frame += static_cast<char>(maskBit | static_cast<int>(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        // A length of 126 announces a 16-bit big-endian length, 127 a 64-bit one. A masked payload
        // of 300 bytes gives 0xFE, 0x01, 0x2C.
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    } else {
        frame += static_cast<char>(maskBit | 127);
        // Widened to 64 bits first, since shifting a 32-bit size_t by 56 would be undefined.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
        }
    }
    // The key travels in the frame, so a fixed one still lets the receiver undo the XOR and keeps
    // the frames reproducible.
    const char key[4] = {0x0f, 0x3c, 0x5a, 0x71};
    if (masked) {
        frame.append(key, 4);
    }
    for (size_t i = 0; i < payload.size(); ++i) {
        frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    }
    return frame;
}

LoopbackClient::LoopbackClient(int port) : _port(port) {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After a failed connect, _fd stays -1: connected() reports false, send does nothing and the
    // destructor has nothing to close.
    if (connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(_fd);
        _fd = -1;
    }
}

LoopbackClient::~LoopbackClient() {
    if (_fd >= 0) {
        close(_fd);
    }
}

void LoopbackClient::send(const std::string& bytes) {
    size_t sent = 0;
    while (_fd >= 0 && sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

ssize_t LoopbackClient::readSome(int timeoutMs) {
    pollfd pfd{_fd, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) {
        return -1;
    }
    char chunk[65536];
    const ssize_t n = recv(_fd, chunk, sizeof(chunk), 0);
    // A receive error, such as a reset connection, counts as closed too.
    if (n <= 0) {
        return 0;
    }
    _buffer.append(chunk, static_cast<size_t>(n));
    return n;
}

// Reads until the buffer holds `count` bytes; false on a time-out or when the peer closed first.
bool LoopbackClient::fill(size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Bytes already buffered count, so this may return without waiting. On failure the partial
    // data stays in the buffer.
    while (_buffer.size() < count) {
        if (readSome(remainingMs(deadline)) <= 0) {
            return false;
        }
    }
    return true;
}

std::string LoopbackClient::readHttpResponse(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t headEnd = std::string::npos;
    while ((headEnd = _buffer.find("\r\n\r\n")) == std::string::npos) {
        // Asking for one byte more than is held waits for any new data. If the head never
        // completes, the caller gets whatever arrived.
        if (!fill(_buffer.size() + 1, remainingMs(deadline))) {
            std::string all;
            all.swap(_buffer);
            return all;
        }
    }
    headEnd += 4;
    const size_t lengthAt = _buffer.find("Content-Length: ");
    size_t total = std::string::npos;
    if (_buffer.rfind("HTTP/1.1 101 ", 0) == 0) {
        // Frames may arrive together with the head, so they must stay buffered for readFrame.
        total = headEnd; // the WebSocket starts right behind the head
    } else if (lengthAt != std::string::npos && lengthAt < headEnd) {
        // 16 is the length of "Content-Length: ". A 60-byte head announcing 5 gives a total of 65.
        total = headEnd + std::strtoul(_buffer.c_str() + lengthAt + 16, nullptr, 10);
        fill(total, remainingMs(deadline));
    } else {
        while (fill(_buffer.size() + 1, remainingMs(deadline))) {
        }
    }
    // A body cut short by a time-out or close is returned as far as it came.
    const size_t take = total == std::string::npos ? _buffer.size() : std::min(total, _buffer.size());
    std::string response = _buffer.substr(0, take);
    _buffer.erase(0, take);
    return response;
}

bool LoopbackClient::closedWithin(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = readSome(remainingMs(deadline));
        // Arriving data keeps the loop going but does not extend the deadline.
        if (n <= 0) {
            return n == 0;
        }
        _buffer.clear();
    }
}

std::string LoopbackClient::upgrade(const std::string& path, const std::string& headers) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    if (headers.find("Host:") == std::string::npos) {
        request += "Host: 127.0.0.1:" + std::to_string(_port) + "\r\n";
    }
    // Each line in the extra headers must end with CRLF, because only the blank line that ends the
    // head is added after them.
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n" +
               headers + "\r\n";
    send(request);
    return readHttpResponse(5000);
}

void LoopbackClient::sendFrame(int first, const std::string& payload, bool masked) {
    send(clientFrame(first, payload, masked));
}

// Nothing leaves the buffer until the whole frame is there, so a call that timed out can be
// repeated.
bool LoopbackClient::readFrame(Frame* frame, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!fill(2, remainingMs(deadline))) {
        return false;
    }
    size_t header = 2;
    // Drops the mask bit. No key is read, so the peer's frames must be unmasked, as server frames
    // are.
    uint64_t length = static_cast<unsigned char>(_buffer[1]) & 0x7f;
    if (length >= 126) {
        const size_t extra = length == 126 ? 2 : 8;
        if (!fill(2 + extra, remainingMs(deadline))) {
            return false;
        }
        length = 0;
        for (size_t i = 0; i < extra; ++i) {
            length = (length << 8) | static_cast<unsigned char>(_buffer[2 + i]);
        }
        header += extra;
    }
    if (!fill(header + length, remainingMs(deadline))) {
        return false;
    }
    frame->first = static_cast<unsigned char>(_buffer[0]);
    frame->payload = _buffer.substr(header, length);
    _buffer.erase(0, header + length);
    return true;
}

std::string LoopbackClient::readReply(int id, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The trailing comma keeps id 1 from matching id 12.
    const std::string marker = "\"id\":" + std::to_string(id) + ",";
    Frame frame;
    while (readFrame(&frame, remainingMs(deadline))) {
        // 0x81 is a final text frame. Other frames, including replies to other ids, are discarded,
        // so read replies in the order they arrive.
        if (frame.first == 0x81 && frame.payload.find(marker) != std::string::npos) {
            return frame.payload;
        }
    }
    return "";
}
