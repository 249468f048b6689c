#pragma once

// Small pieces for tests and benches that run real servers on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace velamo_test {

// A port on 127.0.0.1 that nothing listened on a moment ago; 0 when none could be had.
int freeLoopbackPort();
// True when something accepts a connection on 127.0.0.1:`port`.
bool acceptsOnLoopback(int port);
// "http://127.0.0.1:<port><path>".
std::string loopbackUrl(int port, const std::string& path);
// Starts `args` (args[0] looked up on PATH) with stdin/stdout/stderr set up by `actions` (may be
// null); the child's pid, or -1.
pid_t spawnProcess(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions = nullptr);
// Runs `args` (args[0] looked up on PATH) to its end; true when it exits with 0.
bool runProcess(const std::vector<std::string>& args);
// Ends a child process started by a test (SIGTERM) and waits for it; nothing for pid <= 0.
void stopProcess(pid_t pid);

// ---- implementation

namespace loopback_detail {

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace loopback_detail

inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback_detail::loopbackAddress(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool acceptsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback_detail::loopbackAddress(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

inline std::string loopbackUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

inline pid_t spawnProcess(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    // The child ends with the test process: a test that dies must not leave a server holding
    // ctest's output pipe open (ctest would wait for it for ever).
    std::vector<std::string> guarded = {"setpriv", "--pdeathsig", "TERM", "--"};
    guarded.insert(guarded.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : guarded) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

inline bool runProcess(const std::vector<std::string>& args) {
    const pid_t pid = spawnProcess(args);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void stopProcess(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

} // namespace velamo_test
