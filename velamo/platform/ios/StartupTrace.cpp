/*
 * Keeps one trace object, built inside the first mark, so that call sets the time base and its own
 * printed times are close to zero.
 */
#include "velamo/platform/ios/StartupTrace.h"

#include <cstdio>
#include <cstdlib>

StartupTrace::StartupTrace()
    : _enabled(std::getenv("VELAMO_STARTUP_TRACE") != nullptr), _first(std::chrono::steady_clock::now()),
      _last(_first) {}

StartupTrace& StartupTrace::shared() {
    static StartupTrace trace;
    return trace;
}

void StartupTrace::mark(const char* step) {
    StartupTrace& trace = shared();
    if (!trace._enabled) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    using Ms = std::chrono::duration<double, std::milli>;
    // With marks at 0, 120 and 150 ms, the third prints +30.0 ms (at 150.0 ms).
    std::fprintf(stderr, "startup: %s +%.1f ms (at %.1f ms)\n", step, Ms(now - trace._last).count(),
                 Ms(now - trace._first).count());
    trace._last = now;
}
