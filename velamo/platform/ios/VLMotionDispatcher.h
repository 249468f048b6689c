#pragma once

#include "velamo/platform/ios/Device.h"

namespace velamo {

// Owns the switch and interval of the motion sensors and converts their polled samples into the
// script units. One shared instance; main thread only.
class MotionDispatcher {
public:
    static MotionDispatcher& shared();

    void setMotionEnabled(bool enabled);
    void setMotionInterval(float interval);
    // Polls the latest sample into the kept value and returns it.
    const Device::MotionValue& getMotionValue();

    bool isEnabled() const { return _enabled; }
    float interval() const { return _interval; }

private:
    MotionDispatcher() = default;
    void applyInterval();

    Device::MotionValue _motionValue;
    float _interval = 1.0f / 60.0f;
    bool _enabled = false;
};

} // namespace velamo
