#include "shim/quartzcore/TimerFrameSource.h"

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
    _framesPerSecond = framesPerSecond;
    if (_callback) {
        _loop.cancelTimer(_timer);
        _origin = _loop.clock().now();
        _nextFrame = 0;
        scheduleAfter(_origin);
    }
    return true;
}

Clock::Time TimerFrameSource::deadlineOf(int64_t frame) const {
    const int64_t nanoseconds = frame * int64_t{1000000000} / _framesPerSecond;
    return _origin + Clock::Time(nanoseconds);
}

void TimerFrameSource::scheduleAfter(Clock::Time now) {
    do {
        ++_nextFrame;
    } while (deadlineOf(_nextFrame) <= now);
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
