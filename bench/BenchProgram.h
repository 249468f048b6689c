#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace velamo_bench {

// What a child process left: its standard output (when captured) and the CPU time it used.
struct ChildRun {
    bool ok = false;   // exited with status 0
    std::string out;
    double cpuMs = 0;  // user + system
};

// Runs `args` (the program first, looked up on PATH) with standard error discarded and standard
// output captured when `capture`, else discarded. A child still running after `timeoutSeconds` is
// killed and counts as failed, so that a hung side cannot hang the bench.
inline ChildRun runChild(const std::vector<std::string>& args, bool capture, int timeoutSeconds = 300) {
    ChildRun run;
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        // Held on a spare descriptor only, so that its end tells the child has ended.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    // The pipe ends when the child does: read it until then, in bounded waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    pollfd reading{pipeFds[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(&reading, 1, 100) <= 0) {
            continue;
        }
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.out.append(buffer, size_t(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // Normally the child has ended by now; one that closed the pipe early is waited for in steps.
    pid_t waited = 0;
    while ((waited = ::wait4(pid, &status, killed ? 0 : WNOHANG, &usage)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        ::usleep(200);
    }
    run.ok = !killed && waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return run;
}

// The program under test: this build's `built`, or another build's named by
// VELAMO_BENCH_HOST_PROGRAM (to set figures before and after a change side by side).
inline std::string programUnderTest(const char* built) {
    const char* other = std::getenv("VELAMO_BENCH_HOST_PROGRAM");
    return other != nullptr && other[0] != '\0' ? other : built;
}

// The number that follows `key` and a space on the first line of `text` containing them; negative
// when there is none.
inline double figureAfter(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(key + " ");
        if (at != std::string::npos) {
            return std::strtod(line.c_str() + at + key.size() + 1, nullptr);
        }
    }
    return -1;
}

} // namespace velamo_bench
