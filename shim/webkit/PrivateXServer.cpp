#include "shim/webkit/PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shim {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kFirstDisplay = 1000;
constexpr int kDisplaySpread = 20000;
constexpr int kDisplayTries = 64;
// Plain text: display choice may run during static initialisation, before other statics.
constexpr const char* kSocketDir = "/tmp/.X11-unix/X";

// In the child between fork and exec: the server starts as any program does, with every signal at
// its default action and none blocked, whatever this process had set (it must heed the SIGTERM
// that ends it).
void resetSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execServer(const char* display, int displayFd, const char* displayFdText, pid_t parent) {
    resetSignals();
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
    // Listens on its Unix socket only; no other host can reach it. It writes the display number
    // into the descriptor once it listens.
    const char* const argv[] = {"Xvfb", display, "-displayfd", displayFdText, "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset", nullptr};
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

// True when a server listens on display `n` or holds its lock.
bool displayInUse(int n) {
    const std::string number = std::to_string(n);
    struct stat info;
    if (stat(("/tmp/.X" + number + "-lock").c_str(), &info) == 0 || stat((std::string(kSocketDir) + number).c_str(), &info) == 0) {
        return true;
    }
    // Servers also listen on the abstract name of their socket, which leaves no file.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = kSocketDir + number;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return listening;
}

void stopChild(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

std::string PrivateXServer::chooseDisplay() {
    // Far above the numbers desktops and xvfb-run take, spread by process so that programs
    // started together seldom pick the same one.
    const int first = kFirstDisplay + static_cast<int>(getpid() % kDisplaySpread);
    for (int n = first; n < first + kDisplayTries; ++n) {
        if (!displayInUse(n)) {
            return ":" + std::to_string(n);
        }
    }
    return {};
}

std::unique_ptr<PrivateXServer> PrivateXServer::start(const std::string& name, std::string* reason) {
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
        execServer(name.c_str(), fds[1], fdText.c_str(), parent);
    }
    close(fds[1]);
    std::string display = readDisplay(fds[0]);
    close(fds[0]);
    if (display != name) {
        stopChild(pid);
        *reason = "Xvfb did not start on " + name + " (is it installed, or was the display taken?)";
        return nullptr;
    }
    return std::unique_ptr<PrivateXServer>(new PrivateXServer(pid, display));
}

PrivateXServer::~PrivateXServer() { stopChild(_pid); }

} // namespace shim
