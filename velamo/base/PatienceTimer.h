#pragma once

#include <chrono>

namespace velamo {

// An interval counted on two clocks at once: the frame clock (the scheduler's dt, which the
// main loop caps per frame) and the steady clock. It is over on whichever ends it first, so a
// peer's patience (a heartbeat, a time-out) holds when frames are slow. Main thread.
class PatienceTimer {
public:
    explicit PatienceTimer(double seconds = 0.0) : _seconds(seconds) {}

    // Starts the interval again from now.
    void restart();
    // Adds one scheduler update's dt; true once the interval is over on either clock.
    bool advance(float dt);

private:
    double _seconds;
    double _frameElapsed = 0.0;
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

} // namespace velamo
