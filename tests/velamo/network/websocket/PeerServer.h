#pragma once

// A loopback test peer run by node or python3 (with arguments) from tests/servers/<folder>:
// started with its arguments, asked for its port (its first stdout line, "PORT <n>"), stopped
// when this object goes.

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace velamo_test {

class PeerServer {
public:
    PeerServer(const std::string& folder, const std::vector<std::string>& args) {
        // A folder holds a node peer (server.js) or a python3 one (server.py).
        const std::string stem = std::string(VELAMO_SOURCE_DIR) + "/tests/servers/" + folder + "/server";
        const bool python = access((stem + ".py").c_str(), R_OK) == 0;
        std::vector<std::string> argv = {python ? VELAMO_PYTHON3 : "node", stem + (python ? ".py" : ".js")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        int fds[2];
        // The peer's stdin: it ends when this process does, even by a crash, and the peer exits.
        int lifeline[2];
        if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
            return;
        }
        _lifeline = lifeline[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&_pid, argv[0].c_str(), &actions, nullptr, raw.data(), environ) != 0) {
            _pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        close(lifeline[0]);
        _out = fdopen(fds[0], "r");
        char line[128] = {0};
        if (_out != nullptr && std::fgets(line, sizeof line, _out) != nullptr &&
            std::sscanf(line, "PORT %d", &_port) != 1) {
            _port = 0;
        }
    }
    ~PeerServer() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
        if (_out != nullptr) {
            std::fclose(_out);
        }
        if (_lifeline >= 0) {
            close(_lifeline);
        }
    }
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    // 0 when the server did not start.
    int port() const { return _port; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
    int _lifeline = -1;
    int _port = 0;
};

inline std::string fixturePath(const std::string& relative) {
    return std::string(VELAMO_SOURCE_DIR) + "/tests/fixtures/" + relative;
}

} // namespace velamo_test
