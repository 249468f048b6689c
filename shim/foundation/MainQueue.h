#pragma once

#include "shim/foundation/RunLoop.h"

#include <functional>

namespace shim {

// The main dispatch queue: work for the main thread from anywhere. It runs on the run loop the
// host (or a test) names; with none named, work is refused and the caller hears so.
class MainQueue {
public:
    // Main thread. Null detaches the queue (work posted afterwards is refused).
    static void setRunLoop(RunLoop* loop);

    // Any thread. False when no run loop is attached.
    static bool post(std::function<void()> work);
    // Main thread. One-shot and repeating timers; 0 when no run loop is attached.
    static RunLoop::TimerId after(double seconds, std::function<void()> work);
    static RunLoop::TimerId every(double seconds, std::function<void()> work);
    static bool cancel(RunLoop::TimerId timer);
};

} // namespace shim
