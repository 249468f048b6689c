#pragma once

#include "Loopback.h"
#include "TempDir.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velamo_test {

// nginx in the foreground for a test, with its configuration, pid file, error log and temporary
// paths in a fresh directory of its own; stopped, and the directory removed, on destruction.
// What it serves (servers on 127.0.0.1, locations, log formats) is the caller's.
class LoopbackNginx {
public:
    LoopbackNginx() : _dir("velamo-nginx") {}
    ~LoopbackNginx();
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

    // Where the configuration and logs go; callers may put their own files here too.
    const std::string& directory() const { return _dir.path(); }

    // Writes nginx.conf with `httpBlock` inside its http block, starts nginx and waits until every
    // port of `ports` accepts. False (with the reason on stderr) when nginx cannot be started,
    // exits, or does not come up within 20 seconds.
    bool start(const std::string& httpBlock, const std::vector<int>& ports);
    bool running() const { return _pid > 0; }

private:
    bool waitForPorts(const std::vector<int>& ports);

    TempDir _dir;
    pid_t _pid = -1;
};

// ---- implementation

inline LoopbackNginx::~LoopbackNginx() { stopProcess(_pid); }

inline bool LoopbackNginx::start(const std::string& httpBlock, const std::vector<int>& ports) {
    const std::string& d = directory();
    if (d.empty()) {
        std::fprintf(stderr, "no temporary directory for nginx\n");
        return false;
    }
    std::ostringstream conf;
    // As root, nginx would otherwise drop its workers to an account that cannot read the test's files.
    conf << "daemon off;\nworker_processes 1;\n" << (::geteuid() == 0 ? "user root;\n" : "")
         << "error_log " << d << "/error.log;\npid " << d << "/nginx.pid;\n"
         << "events { worker_connections 2048; }\nhttp {\n"
         << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/tmp/scgi;\n"
         << httpBlock << "}\n";
    _dir.write("nginx.conf", conf.str());
    _dir.write("tmp/.keep", "");
    _pid = spawnProcess({VELAMO_NGINX, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    if (_pid <= 0) {
        std::fprintf(stderr, "nginx could not be started\n");
        return false;
    }
    if (!waitForPorts(ports)) {
        std::fprintf(stderr, "nginx did not come up (see %s/error.log)\n", d.c_str());
        return false;
    }
    return true;
}

inline bool LoopbackNginx::waitForPorts(const std::vector<int>& ports) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        bool all = true;
        for (int port : ports) {
            all = all && acceptsOnLoopback(port);
        }
        if (all) {
            return true;
        }
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace velamo_test
