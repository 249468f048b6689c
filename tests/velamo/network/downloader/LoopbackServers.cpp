/*
 * Gives the downloader's tests a few file helpers and two server processes on the loopback
 * address. The nginx wrapper writes a server block around a free port and the given root, while
 * the Python child chooses its own port and sends it back over a pipe. In both classes a port of 0
 * marks a server that did not start, so running() is to be checked before url() is used.
 */
#include "LoopbackServers.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velamo_test {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    // An error here is left to the stream: without the folder the open fails and the result is
    // false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An unopened or empty file inserts nothing and sets failbit on the stream, but str() still
    // gives an empty string.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

NginxServer::NginxServer(const std::string& root, int slowRate) {
    _port = freeLoopbackPort();
    const std::string& dir = _nginx.directory();
    std::ostringstream http;
    // The alias drops the /slow/ prefix, so /slow/a.bin is the same file as /a.bin, only sent at
    // the limited rate.
    http << "  log_format probe '$uri $status $http_range';\n"
         << "  access_log " << dir << "/access.log probe; sendfile on; keepalive_requests 100000;\n"
         << "  server {\n    listen 127.0.0.1:" << _port << ";\n    root " << root << ";\n"
         << "    location /slow/ { alias " << root << "/; limit_rate " << slowRate << "; }\n"
         << "    location ~ ^/redirect/(.*)$ { return 302 /$1; }\n"
         << "  }\n";
    if (!_nginx.start(http.str(), {_port})) {
        _port = 0;
    }
}

std::string NginxServer::url(const std::string& path) const { return loopbackUrl(_port, path); }

std::string NginxServer::accessLog() const { return readFile(_nginx.directory() + "/access.log"); }

FaultServer::FaultServer() {
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the child: a copy of in[1] held there would
    // stop its stdin from ever reaching end of file. The dup2 actions below make descriptors 0 and
    // 1, which stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    _pid = spawnProcess({VELAMO_PYTHON3, VELAMO_SOURCE_DIR "/tests/servers/downloader/fault_server.py"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    _stdin = in[1];
    std::string line;
    char c = 0;
    ssize_t n = 0;
    // Reads up to the newline, end of file or 16 characters, and tries again after a signal. A
    // child that ends without printing leaves the line empty, which atoi turns into port 0.
    while (line.size() < 16 && ((n = ::read(out[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))) {
        if (n == 1 && c == '\n') {
            break;
        }
        if (n == 1) {
            line.push_back(c);
        }
    }
    ::close(out[0]);
    _port = std::atoi(line.c_str());
}

FaultServer::~FaultServer() {
    // Closing stdin tells the server to stop, so it comes before the process is stopped.
    if (_stdin >= 0) {
        ::close(_stdin);
    }
    stopProcess(_pid);
}

std::string FaultServer::url(const std::string& path) const { return loopbackUrl(_port, path); }

std::string FaultServer::entity() {
    std::string bytes(100000, '\0');
    // The period of 251 shares no factor with power-of-two block sizes, so a piece put 4096 bytes
    // off shows: 4096 % 251 is 80, not 0.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i % 251);
    }
    return bytes;
}

std::string FaultServer::get(const std::string& path) const {
    // The quotes keep characters such as ? and & from the shell, so the path must hold no single
    // quote.
    const std::string command = "curl -s '" + url(path) + "'";
    std::string body;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            body.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return body;
}

} // namespace velamo_test
