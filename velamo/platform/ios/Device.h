#pragma once

#include "velamo/math/Vec4.h"

#include <string>

namespace velamo {

// The scripts' questions about the device and its few switches. Static functions only; main
// thread only.
class Device {
public:
    // Acceleration without gravity (0-2) and with it (3-5) in m/s², rotation rate (6-8) in °/s.
    struct MotionValue {
        float values[9] = {};
    };

    Device() = delete;

    // Dots per inch, computed once.
    static int getDPI();
    // The GL view's content scale, truncated.
    static int getDevicePixelRatio();
    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);
    // Samples motion now; the reference stays valid for the process.
    static const MotionValue& getDeviceMotionValue();
    // 0 portrait, 1 landscape right, 2 upside down, 3 landscape left.
    static int getDeviceRotation();
    // The machine field of uname.
    static std::string getDeviceModel();
    static void setKeepScreenOn(bool keepScreenOn);
    // The duration is ignored: the system vibration has one length.
    static void vibrate(float duration);
    static float getBatteryLevel();
    // 0 none, 1 Wi-Fi or local network, 2 cellular.
    static int getNetworkType();
    // Safe-area insets in pixels: x top, y left, z bottom, w right.
    static Vec4 getSafeAreaEdge();

    // Drops the cached density so that it is computed again (tests, device changes).
    static void forgetCachedValues();
};

} // namespace velamo
