/*
 * Over once the summed dt or the steady time since restart reaches _seconds, and it stays over
 * until the next restart.
 */
#include "velamo/base/PatienceTimer.h"

namespace velamo {

void PatienceTimer::restart() {
    _frameElapsed = 0.0;
    _start = std::chrono::steady_clock::now();
}

bool PatienceTimer::advance(float dt) {
    _frameElapsed += dt;
    const std::chrono::duration<double> steadyElapsed = std::chrono::steady_clock::now() - _start;
    return _frameElapsed >= _seconds || steadyElapsed.count() >= _seconds;
}

} // namespace velamo
