#pragma once
// For targets whose code logs a line for every input it refuses: their stdout goes to /dev/null,
// and libFuzzer's reports stay on stderr.
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void quietStdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
}

} // namespace fuzz
