#pragma once

// Arms the thread refusal of ThreadRefusal.cpp (linked into the test program) for one scope: the
// program's own threads are refused from construction until disarm() or the end of the scope.

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace velamo_test {

class ThreadRefusal {
public:
    ThreadRefusal() : _dir("thread-refusal"), _file(_dir.path() + "/armed") {
        std::ofstream(_file) << "armed\n";
        setenv("VELAMO_TEST_REFUSE_THREADS", _file.c_str(), 1);
    }
    ~ThreadRefusal() {
        disarm();
        unsetenv("VELAMO_TEST_REFUSE_THREADS");
    }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;

    void disarm() { std::remove(_file.c_str()); }

private:
    TempDir _dir;
    std::string _file;
};

} // namespace velamo_test
