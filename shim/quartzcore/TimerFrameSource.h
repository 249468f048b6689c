#pragma once

#include "shim/foundation/Clock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/quartzcore/FrameSource.h"

#include <cstdint>
#include <memory>

namespace shim {

// Frames from a timer on the run loop: frame k after start is due at start + k / rate seconds,
// computed from k so that no rounding accumulates (60 frames at 60 Hz take exactly one second).
// A frame the loop is too late for is skipped, as a display skips refreshes. With a manual
// clock the loop jumps from frame to frame, so frames run back to back in exact virtual time.
class TimerFrameSource final : public FrameSource {
public:
    // `loop` must outlive this source.
    explicit TimerFrameSource(RunLoop& loop);
    ~TimerFrameSource() override;

    void start(Callback onFrame) override;
    void stop() override;
    bool isRunning() const override { return _callback != nullptr; }
    bool setPreferredFramesPerSecond(int framesPerSecond) override;
    int preferredFramesPerSecond() const override { return _framesPerSecond; }

private:
    Clock::Time deadlineOf(int64_t frame) const;
    void scheduleAfter(Clock::Time now);
    void onTimer();

    RunLoop& _loop;
    int _framesPerSecond = kDefaultFramesPerSecond;
    // Shared so that a callback that restarts or stops the source does not destroy itself.
    std::shared_ptr<Callback> _callback;
    Clock::Time _origin{};
    int64_t _nextFrame = 0;
    RunLoop::TimerId _timer = 0;
};

} // namespace shim
