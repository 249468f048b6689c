#pragma once

#include "support/TempDir.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Runs the velamo-mobile program as a child process and collects its output.
struct HostRun {
    int exitStatus = -1;
    int termSignal = 0;
    std::string out;
    std::string err;
};

// Runs the program with `args`. When `signalWhenSeen` is non-empty, sends `signal` to the child
// once its standard output contains that text. The child is killed after `timeoutSeconds`.
HostRun runHost(const std::vector<std::string>& args, const std::string& signalWhenSeen = {}, int signal = 0,
                int timeoutSeconds = 120);

// Runs the program with `args` until its standard output contains `marker`, then runs
// `whileRunning` and, unless `stopSignal` is 0, sends it that signal. The child is killed after
// `timeoutSeconds`.
// With `stopAfter`, the signal waits until the output after the marker holds that text as well.
HostRun runHostUntil(const std::vector<std::string>& args, const std::string& marker,
                     const std::function<void()>& whileRunning, int stopSignal, int timeoutSeconds,
                     const std::string& stopAfter = "");

// A fresh directory under the test's temporary area, removed at destruction.
using velamo_test::TempDir;

// A bundle and a writable folder of the test's own, and the program's arguments for them.
struct Game {
    TempDir bundle;
    TempDir writable;

    std::vector<std::string> args(std::vector<std::string> extra) const {
        std::vector<std::string> all = {"--bundle", bundle.path(), "--writable", writable.path()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
};

// The lines of `text` that start with `prefix`, in order.
inline std::vector<std::string> linesWithPrefix(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

namespace host_process {

// What the next children get beyond this process's environment ("NAME=VALUE", taking the place
// of this process's value), and the command they are started through (the program and its arguments follow it).
struct ChildSetup {
    std::vector<std::string> environment;
    std::vector<std::string> launcher;
};

inline ChildSetup& childSetup() {
    static ChildSetup setup;
    return setup;
}

// Sets the child setup for one scope.
class ScopedChildSetup {
public:
    explicit ScopedChildSetup(ChildSetup setup) { childSetup() = std::move(setup); }
    ~ScopedChildSetup() { childSetup() = ChildSetup(); }
    ScopedChildSetup(const ScopedChildSetup&) = delete;
    ScopedChildSetup& operator=(const ScopedChildSetup&) = delete;
};

inline void readAvailable(int fd, std::string* into, bool* open) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) {
        *open = false;
        return;
    }
    into->append(buffer, static_cast<size_t>(n));
}

// Waits up to `timeoutMs` for output on either pipe and reads what came into `run`; false when
// nothing came.
inline bool readOutputs(int outFd, int errFd, HostRun* run, bool* outOpen, bool* errOpen, int timeoutMs) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) {
        return false;
    }
    if (*outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
        readAvailable(outFd, &run->out, outOpen);
    }
    if (*errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
        readAvailable(errFd, &run->err, errOpen);
    }
    return true;
}

// Closes the read ends, waits for the child and puts its exit status or signal into `run`.
inline void reapChild(pid_t pid, int outFd, int errFd, HostRun* run) {
    close(outFd);
    close(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        run->exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run->termSignal = WTERMSIG(status);
    }
}

inline pid_t spawn(const std::vector<std::string>& args, int outPipe[2], int errPipe[2]) {
    // Everything the child needs is made before forking: it only calls async-signal-safe functions.
    std::vector<std::string> words = childSetup().launcher;
    words.push_back(VELAMO_HOST_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The first of equal names counts: the setup's entries go first.
    std::vector<std::string> environment = childSetup().environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    return pid;
}

} // namespace host_process

inline HostRun runHost(const std::vector<std::string>& args, const std::string& signalWhenSeen, int signal,
                       int timeoutSeconds) {
    return runHostUntil(args, signalWhenSeen, [] {}, signal, timeoutSeconds);
}

inline HostRun runHostUntil(const std::vector<std::string>& args, const std::string& marker,
                            const std::function<void()>& whileRunning, int stopSignal, int timeoutSeconds,
                            const std::string& stopAfter) {
    int outPipe[2];
    int errPipe[2];
    HostRun run;
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return run;
    }
    const pid_t pid = host_process::spawn(args, outPipe, errPipe);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true;
    bool errOpen = true;
    bool seen = marker.empty(); // no marker: nothing to wait for
    size_t markerEnd = std::string::npos; // where the output stood when the marker was seen
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (!host_process::readOutputs(outPipe[0], errPipe[0], &run, &outOpen, &errOpen, 100)) {
            continue;
        }
        if (!seen && run.out.find(marker) != std::string::npos) {
            seen = true;
            whileRunning();
            markerEnd = run.out.size();
        }
        if (markerEnd != std::string::npos && stopSignal != 0 &&
            (stopAfter.empty() || run.out.find(stopAfter, markerEnd) != std::string::npos)) {
            kill(pid, stopSignal);
            markerEnd = std::string::npos;
        }
    }
    host_process::reapChild(pid, outPipe[0], errPipe[0], &run);
    return run;
}

