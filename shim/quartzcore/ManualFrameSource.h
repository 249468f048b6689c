#pragma once

#include "shim/quartzcore/FrameSource.h"

#include <memory>

namespace shim {

// Frames on demand: a test calls step() for every frame it wants. The rate is only recorded.
class ManualFrameSource final : public FrameSource {
public:
    void start(Callback onFrame) override;
    void stop() override;
    bool isRunning() const override { return _callback != nullptr; }
    bool setPreferredFramesPerSecond(int framesPerSecond) override;
    int preferredFramesPerSecond() const override { return _framesPerSecond; }

    // Delivers one frame when started; false when stopped.
    bool step();

private:
    int _framesPerSecond = kDefaultFramesPerSecond;
    std::shared_ptr<Callback> _callback;
};

} // namespace shim
