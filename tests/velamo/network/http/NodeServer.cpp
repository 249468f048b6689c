/*
 * Starts a Node script as a child process and learns its port from the first line the script
 * prints, read through a pipe. The object keeps the process id and stops the process when
 * destroyed, which also covers a start that fails after the fork.
 */
#include "NodeServer.h"

#include "NginxServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef VELAMO_SOURCE_DIR
#error "VELAMO_SOURCE_DIR names the source tree"
#endif

namespace velamo_test {
namespace http {

std::unique_ptr<NodeServer> NodeServer::start(const std::string& script) {
    int out[2];
    if (pipe(out) != 0) {
        return nullptr;
    }
    std::unique_ptr<NodeServer> server(new NodeServer());
    const std::string path = std::string(VELAMO_SOURCE_DIR) + "/" + script;
    server->_pid = fork();
    if (server->_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("node", "node", path.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves without running the parent's exit handlers or
        // flushing its copied stdio buffers.
        _exit(127);
    }
    // While the parent held this end open, a child that died would never produce end of file.
    close(out[1]);
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // The line may come in pieces, such as "PORT 81" then "23\n", so reading goes on to the
    // newline. The 10 seconds apply to each wait, not to the whole start.
    while (line.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.compare(0, 5, "PORT ") != 0) {
        std::fprintf(stderr, "node %s did not start\n", path.c_str());
        return nullptr;
    }
    // Skips "PORT ", and atoi stops at the newline: "PORT 8123\n" gives 8123.
    server->_port = std::atoi(line.c_str() + 5);
    return server;
}

NodeServer::~NodeServer() { stopProcess(_pid); }

std::string NodeServer::url(const std::string& path) const { return loopbackUrl(_port, path); }

} // namespace http
} // namespace velamo_test
