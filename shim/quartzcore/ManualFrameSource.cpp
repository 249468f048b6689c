#include "shim/quartzcore/ManualFrameSource.h"

#include <utility>

namespace shim {

void ManualFrameSource::start(Callback onFrame) {
    _callback = onFrame ? std::make_shared<Callback>(std::move(onFrame)) : nullptr;
}

void ManualFrameSource::stop() { _callback.reset(); }

bool ManualFrameSource::setPreferredFramesPerSecond(int framesPerSecond) {
    if (framesPerSecond <= 0) {
        return false;
    }
    _framesPerSecond = framesPerSecond;
    return true;
}

bool ManualFrameSource::step() {
    // Keep the callback alive even if it stops or restarts this source.
    const std::shared_ptr<Callback> callback = _callback;
    if (!callback) {
        return false;
    }
    (*callback)();
    return true;
}

} // namespace shim
