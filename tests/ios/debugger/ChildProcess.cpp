/*
 * Starts a program with both its output streams joined in one pipe, and lets a test wait for text
 * in it. A reader thread appends what arrives to one buffer under the mutex and wakes the waiters,
 * so callers don't read the pipe themselves. Once the child is reaped its status is kept and no
 * further signal goes to its pid. Destruction ends the child first, since the reader can be joined
 * only after the pipe reaches its end.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other children, where a stray write end would hold
    // back end of file; the dup2 copies lose the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    _pid = fork();
    if (_pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    _in = in[1];
    _out = out[0];
    _reader = std::thread([this] { readLoop(); });
}

ChildProcess::~ChildProcess() {
    if (_pid > 0 && !_reaped) {
        stop(SIGKILL, 10000);
    }
    if (_in >= 0) {
        close(_in);
    }
    if (_reader.joinable()) {
        _reader.join();
    }
    if (_out >= 0) {
        close(_out);
    }
}

void ChildProcess::readLoop() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(_out, buffer, sizeof(buffer));
        std::lock_guard<std::mutex> lock(_mutex);
        if (n <= 0) {
            _closed = true;
            _changed.notify_all();
            return;
        }
        _output.append(buffer, static_cast<size_t>(n));
        _changed.notify_all();
    }
}

size_t ChildProcess::waitFor(const std::string& text, int timeoutMs, size_t from) {
    std::unique_lock<std::mutex> lock(_mutex);
    size_t at = std::string::npos;
    _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        at = _output.size() >= from ? _output.find(text, from) : std::string::npos;
        // End of output also ends the wait, so a program that died doesn't cost the full time-out.
        return at != std::string::npos || _closed;
    });
    return at == std::string::npos ? at : at + text.size();
}

std::string ChildProcess::output() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _output;
}

void ChildProcess::write(const std::string& text) {
    if (_in >= 0 && ::write(_in, text.data(), text.size()) < 0) {
        close(_in);
        _in = -1;
    }
}

void ChildProcess::signal(int signal) const {
    if (_pid > 0 && !_reaped) {
        kill(_pid, signal);
    }
}

int ChildProcess::stop(int signal, int timeoutMs) {
    if (_pid <= 0) {
        return -1;
    }
    if (!_reaped) {
        // Signal 0 sends nothing, so stop(0, ms) just waits for the program to exit by itself.
        kill(_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                _reaped = true;
                return -1;
            }
            usleep(20000);
        }
        _reaped = true;
        // For example, exit(3) gives 3 and an unhandled SIGTERM gives 128 + 15 = 143.
        _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return _status;
}
