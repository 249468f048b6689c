#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace velamo_test {
namespace http {

// A node server script of tests/servers on 127.0.0.1; it prints "PORT <n>" once it listens.
// Stopped on destruction.
class NodeServer {
public:
    // `script` is relative to the source tree; null (with the reason on stderr) when it does not come up.
    static std::unique_ptr<NodeServer> start(const std::string& script);
    ~NodeServer();
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    int port() const { return _port; }
    std::string url(const std::string& path) const;

private:
    NodeServer() = default;

    pid_t _pid = -1;
    int _port = 0;
};

} // namespace http
} // namespace velamo_test
