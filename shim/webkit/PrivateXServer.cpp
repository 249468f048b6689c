#include "shim/webkit/PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shim {

namespace {

constexpr int kStartTimeoutMs = 5000;

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execServer(int displayFd, const char* displayFdText, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(127);
    }
    // A terminal's Ctrl-C is for the program, which ends in order; losing the display first
    // would end it at once.
    setpgid(0, 0);
    // The write end must survive exec: Xvfb writes the display number into it.
    fcntl(displayFd, F_SETFD, 0);
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    // Listens on its Unix socket only; no other host can reach it.
    const char* const argv[] = {"Xvfb", "-displayfd", displayFdText, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                "-noreset", nullptr};
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
}

// The display number Xvfb writes once it listens; empty when it did not within the time-out.
std::string readDisplay(int fd) {
    std::string text;
    char buffer[32];
    for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, 50);
        if (ready < 0 && errno != EINTR) {
            return {};
        }
        if (ready <= 0) {
            continue;
        }
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.find('\n') != std::string::npos || text.size() > 16) {
            break;
        }
    }
    size_t end = text.find('\n');
    if (end == std::string::npos || end == 0 || end > 8) {
        return {};
    }
    for (size_t i = 0; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return {};
        }
    }
    return ":" + text.substr(0, end);
}

void stopChild(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

std::unique_ptr<PrivateXServer> PrivateXServer::start(std::string* reason) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *reason = "cannot make a pipe for the X server";
        return nullptr;
    }
    const std::string fdText = std::to_string(fds[1]);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *reason = "cannot start the X server";
        return nullptr;
    }
    if (pid == 0) {
        execServer(fds[1], fdText.c_str(), parent);
    }
    close(fds[1]);
    std::string display = readDisplay(fds[0]);
    close(fds[0]);
    if (display.empty()) {
        stopChild(pid);
        *reason = "Xvfb did not start (is it installed?)";
        return nullptr;
    }
    return std::unique_ptr<PrivateXServer>(new PrivateXServer(pid, display));
}

PrivateXServer::~PrivateXServer() { stopChild(_pid); }

} // namespace shim
