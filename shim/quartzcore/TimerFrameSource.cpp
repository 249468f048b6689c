#include "shim/quartzcore/TimerFrameSource.h"

#include <algorithm>
#include <utility>

namespace shim {

TimerFrameSource::TimerFrameSource(RunLoop& loop) : _loop(loop) {}

TimerFrameSource::~TimerFrameSource() { stop(); }

void TimerFrameSource::start(Callback onFrame) {
    stop();
    if (!onFrame) {
        return;
    }
    _callback = std::make_shared<Callback>(std::move(onFrame));
    _origin = _loop.clock().now();
    _nextFrame = 0;
    scheduleAfter(_origin);
}

void TimerFrameSource::stop() {
    _loop.cancelTimer(_timer);
    _timer = 0;
    _callback.reset();
}

bool TimerFrameSource::setPreferredFramesPerSecond(int framesPerSecond) {
    if (framesPerSecond <= 0) {
        return false;
    }
    // A display refreshes no faster than it can, whatever rate is asked for.
    _framesPerSecond = std::min(framesPerSecond, kMaximumFramesPerSecond);
    if (_callback) {
        _loop.cancelTimer(_timer);
        _origin = _loop.clock().now();
        _nextFrame = 0;
        scheduleAfter(_origin);
    }
    return true;
}

namespace {
constexpr int64_t kNanosecondsPerSecond = 1000000000;
}

Clock::Time TimerFrameSource::deadlineOf(int64_t frame) const {
    const __int128 nanoseconds = static_cast<__int128>(frame) * kNanosecondsPerSecond / _framesPerSecond;
    return _origin + Clock::Time(static_cast<int64_t>(nanoseconds));
}

void TimerFrameSource::scheduleAfter(Clock::Time now) {
    // The last frame due by `now`, computed at once: a loop that fell far behind skips the missed
    // frames in one step instead of walking over them.
    const int64_t elapsed = (now - _origin).count();
    const int64_t lastDue =
        elapsed < 0 ? 0
                    : static_cast<int64_t>(((static_cast<__int128>(elapsed) + 1) * _framesPerSecond - 1) /
                                           kNanosecondsPerSecond);
    _nextFrame = std::max(_nextFrame + 1, lastDue + 1);
    _timer = _loop.addTimerAt(deadlineOf(_nextFrame), [this] { onTimer(); });
}

void TimerFrameSource::onTimer() {
    _timer = 0;
    // Keep the callback alive even if it stops or restarts this source.
    const std::shared_ptr<Callback> callback = _callback;
    if (!callback) {
        return;
    }
    scheduleAfter(_loop.clock().now());
    (*callback)();
}

} // namespace shim
