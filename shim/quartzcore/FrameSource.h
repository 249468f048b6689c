#pragma once

#include <functional>

namespace shim {

// What the frame driver needs of the display: a callback once per refresh while started, at a
// preferred rate. Loop thread only.
class FrameSource {
public:
    using Callback = std::function<void()>;

    static constexpr int kDefaultFramesPerSecond = 60;
    // The fastest refresh the simulated display gives; a higher preferred rate runs at this one.
    static constexpr int kMaximumFramesPerSecond = 120;

    virtual ~FrameSource() = default;

    // Starts (or restarts) delivering frames to `onFrame`; the first one comes a frame later.
    virtual void start(Callback onFrame) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A rate of 0 or less is refused (false) and the rate stays as it was. A running source
    // switches to the new rate at once.
    virtual bool setPreferredFramesPerSecond(int framesPerSecond) = 0;
    virtual int preferredFramesPerSecond() const = 0;
};

} // namespace shim
