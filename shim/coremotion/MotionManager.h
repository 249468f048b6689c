#pragma once

namespace shim {

// The motion sensors, polled: samples are set by tests (or the host) and read while updates run;
// with updates stopped the manager has no sample and reads zeros. Main thread only.
class MotionManager {
public:
    struct Vector {
        double x = 0, y = 0, z = 0;
    };
    // In g and radians per second, as the sensors report them.
    struct Sample {
        Vector userAcceleration;
        Vector gravity;
        Vector rotationRate;
        Vector rawAcceleration;
    };

    static MotionManager& shared();

    bool isDeviceMotionAvailable() const { return _deviceMotionAvailable; }
    void startDeviceMotionUpdates() {
        _deviceMotionActive = true;
        ++_startCount;
    }
    void stopDeviceMotionUpdates() { _deviceMotionActive = false; }
    void startAccelerometerUpdates() {
        _accelerometerActive = true;
        ++_startCount;
    }
    void stopAccelerometerUpdates() { _accelerometerActive = false; }
    void setDeviceMotionUpdateInterval(double seconds) { _deviceMotionInterval = seconds; }
    void setAccelerometerUpdateInterval(double seconds) { _accelerometerInterval = seconds; }

    // The latest sample of each stream; zeros while that stream is stopped.
    Sample deviceMotion() const { return _deviceMotionActive ? _sample : Sample(); }
    Vector accelerometerData() const { return _accelerometerActive ? _sample.rawAcceleration : Vector(); }

    bool isDeviceMotionActive() const { return _deviceMotionActive; }
    bool isAccelerometerActive() const { return _accelerometerActive; }
    double deviceMotionUpdateInterval() const { return _deviceMotionInterval; }
    double accelerometerUpdateInterval() const { return _accelerometerInterval; }
    int startCount() const { return _startCount; }

    // Test controls.
    void setDeviceMotionAvailable(bool available) { _deviceMotionAvailable = available; }
    void setSample(const Sample& sample) { _sample = sample; }
    void reset() { *this = MotionManager(); }

private:
    bool _deviceMotionAvailable = true;
    bool _deviceMotionActive = false;
    bool _accelerometerActive = false;
    double _deviceMotionInterval = 0;
    double _accelerometerInterval = 0;
    int _startCount = 0;
    Sample _sample;
};

} // namespace shim
