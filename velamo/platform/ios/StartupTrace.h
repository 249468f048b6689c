#pragma once

#include <chrono>

// The start-up's steps timed for profiling: with VELAMO_STARTUP_TRACE set in the environment, each
// mark prints "startup: STEP +STEP_MS ms (at MS ms)" to standard error, the times counted from
// the first mark (made at entry to main); otherwise marks cost one branch. Main thread only.
class StartupTrace {
public:
    static void mark(const char* step);

private:
    StartupTrace();
    static StartupTrace& shared();

    bool _enabled;
    std::chrono::steady_clock::time_point _first;
    std::chrono::steady_clock::time_point _last;
};
