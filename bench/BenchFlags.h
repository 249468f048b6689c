#pragma once

#include <cstring>

namespace velamo_bench {

// Removes every `flag` (e.g. "--full") from the command line before Google Benchmark reads it,
// which would reject it; whether it was there.
inline bool takeFlag(const char* flag, int* argc, char** argv) {
    bool seen = false;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], flag) == 0) {
            seen = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return seen;
}

} // namespace velamo_bench
