#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program run by a test: its standard output and error collected together, its input a pipe.
class ChildProcess {
public:
    // argv[0] is looked up on PATH when it has no slash.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the output from `from` on contains `text`; the position after it, or npos.
    size_t waitFor(const std::string& text, int timeoutMs, size_t from = 0);
    std::string output() const;
    void write(const std::string& text);
    void signal(int signal) const;
    // Sends `signal` and waits: the exit status, 128 + the signal that ended it, or -1 on a time-out.
    int stop(int signal, int timeoutMs);
    pid_t pid() const { return _pid; }

private:
    void readLoop();

    pid_t _pid = -1;
    int _in = -1;
    int _out = -1;
    int _status = -1;
    bool _reaped = false;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _output;
    bool _closed = false;
};
