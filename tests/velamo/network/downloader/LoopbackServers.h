#pragma once

// Real servers on 127.0.0.1 for the downloader's tests: nginx over a directory, and the fault
// server of tests/servers/downloader. Each lives as long as its object.

#include "support/LoopbackNginx.h"
#include "support/TempDir.h"

#include <sys/types.h>

#include <string>

namespace velamo_test {

// Writes `bytes` to `path`; false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// nginx serving `root` at / (ranges, ETags), with /slow/ limited to `slowRate` bytes a second,
// /redirect/NAME answering 302 to /NAME, and an access log of "$uri $status $http_range".
class NginxServer {
public:
    NginxServer(const std::string& root, int slowRate);
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return _nginx.running() && _port > 0; }
    std::string url(const std::string& path) const;
    // The access log's lines so far.
    std::string accessLog() const;

private:
    LoopbackNginx _nginx;
    int _port = 0;
};

// The fault server; stops when its stdin closes.
class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool running() const { return _pid > 0 && _port > 0; }
    std::string url(const std::string& path) const;
    // The body every fault endpoint serves (i % 251), and its strong ETag.
    static std::string entity();
    static std::string etag() { return "\"fault-v1\""; }
    // GET on the server with the curl command line tool; the body.
    std::string get(const std::string& path) const;

private:
    pid_t _pid = -1;
    int _stdin = -1;
    int _port = 0;
};

} // namespace velamo_test
