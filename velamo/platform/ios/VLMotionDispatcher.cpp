/*
 * Switches the motion sensors on and off and turns their samples into script units when polled.
 * Device motion is preferred; without it the plain accelerometer is used, and each method makes
 * that same choice so that start, stop, interval and reading address one source.
 */
#include "velamo/platform/ios/VLMotionDispatcher.h"

#include "shim/coremotion/MotionManager.h"

namespace velamo {

namespace {

constexpr float kGravity = 9.80665f;
constexpr float kDegreesPerRadian = 57.29578f;

void store(float* out, const shim::MotionManager::Vector& v, double factor) {
    out[0] = static_cast<float>(v.x * factor);
    out[1] = static_cast<float>(v.y * factor);
    out[2] = static_cast<float>(v.z * factor);
}

} // namespace

MotionDispatcher& MotionDispatcher::shared() {
    static MotionDispatcher dispatcher;
    return dispatcher;
}

void MotionDispatcher::setMotionEnabled(bool enabled) {
    // A repeated call does nothing, which keeps starts and stops paired.
    if (enabled == _enabled) {
        return;
    }
    auto& manager = shim::MotionManager::shared();
    const bool deviceMotion = manager.isDeviceMotionAvailable();
    if (enabled) {
        if (deviceMotion) {
            manager.startDeviceMotionUpdates();
        } else {
            manager.startAccelerometerUpdates();
        }
        _enabled = true;
        applyInterval();
    } else {
        if (deviceMotion) {
            manager.stopDeviceMotionUpdates();
        } else {
            manager.stopAccelerometerUpdates();
        }
        _enabled = false;
    }
}

// While disabled the interval is only stored; setMotionEnabled applies it at the next start.
void MotionDispatcher::setMotionInterval(float interval) {
    _interval = interval;
    if (_enabled) {
        applyInterval();
    }
}

void MotionDispatcher::applyInterval() {
    auto& manager = shim::MotionManager::shared();
    if (manager.isDeviceMotionAvailable()) {
        manager.setDeviceMotionUpdateInterval(_interval);
    } else {
        manager.setAccelerometerUpdateInterval(_interval);
    }
}

// Values 0 to 2 are acceleration without gravity, 3 to 5 with gravity, 6 to 8 rotation in degrees.
// A resting device with gravity z = -1 gives values[5] = -9.80665. With the accelerometer alone
// only 3 to 5 are refreshed. The returned reference is to the shared value, which the next poll
// overwrites.
const Device::MotionValue& MotionDispatcher::getMotionValue() {
    auto& manager = shim::MotionManager::shared();
    float* v = _motionValue.values;
    if (manager.isDeviceMotionAvailable()) {
        const auto sample = manager.deviceMotion();
        const shim::MotionManager::Vector withGravity{sample.userAcceleration.x + sample.gravity.x,
                                                      sample.userAcceleration.y + sample.gravity.y,
                                                      sample.userAcceleration.z + sample.gravity.z};
        store(v, sample.userAcceleration, kGravity);
        store(v + 3, withGravity, kGravity);
        store(v + 6, sample.rotationRate, kDegreesPerRadian);
    } else {
        store(v + 3, manager.accelerometerData(), kGravity);
    }
    return _motionValue;
}

} // namespace velamo
