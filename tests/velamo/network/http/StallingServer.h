#pragma once

#include "support/Loopback.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velamo_test {

// tests/servers/stalling-http on a free loopback port: answers that stall, drip or burst, and a log
// of every connection's open and close as the server saw them. Header-only: the program tests use
// it without linking the HTTP test servers.
class StallingServer {
public:
    // Null when the server could not start.
    static std::unique_ptr<StallingServer> start() {
        const char* fixtures = std::getenv("VELAMO_FIXTURES");
        if (fixtures == nullptr) {
            return nullptr;
        }
        std::unique_ptr<StallingServer> server(new StallingServer());
        server->_port = freeLoopbackPort();
        server->_pid = spawnProcess({VELAMO_PYTHON3, std::string(fixtures) + "/../servers/stalling-http/server.py",
                                     std::to_string(server->_port), server->logPath()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!acceptsOnLoopback(server->_port)) {
            if (server->_pid <= 0 || std::chrono::steady_clock::now() > deadline) {
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The probe's own connection is in the log: wait until its open and close both are.
        server->waitFor([&] { return server->log().size() >= 2 && server->openConnections() == 0; },
                        std::chrono::seconds(5));
        return server;
    }
    ~StallingServer() { stopProcess(_pid); }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    std::string url(const std::string& path) const { return loopbackUrl(_port, path); }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(logPath());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Connections accepted and not closed yet.
    int openConnections() const {
        int open = 0;
        for (const std::string& line : log()) {
            open += line == "open" ? 1 : (line.rfind("close ", 0) == 0 ? -1 : 0);
        }
        return open;
    }

    // True once a connection's first request for `path` arrived. A test that cancels a request and
    // then looks for its close waits for this: a socket closed before the request reached the
    // server is logged with no path.
    bool received(const std::string& path) const {
        for (const std::string& line : log()) {
            if (line == "request " + path) {
                return true;
            }
        }
        return false;
    }

    // Milliseconds from the request for `path` to its connection's close; -1 while it is open.
    long closedAfter(const std::string& path) const {
        for (const std::string& line : log()) {
            std::istringstream fields(line);
            std::string kind;
            std::string seen;
            long ms = -1;
            if (fields >> kind >> seen >> ms && kind == "close" && seen == path) {
                return ms;
            }
        }
        return -1;
    }

    // Polls `done` until it holds or `limit` passes; its last answer.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    StallingServer() = default;
    std::string logPath() const { return _dir.path() + "/connections.log"; }

    TempDir _dir{"velamo-stalling"};
    int _port = 0;
    pid_t _pid = -1;
};

} // namespace velamo_test
