/*
 * Answers device questions by reading the shared status and configuration objects on each call,
 * and passes motion switches and readings on to one shared dispatcher. Two results outlive a call:
 * the density, held until forgetCachedValues drops it, and the reachability object. Data that
 * can't be had gives a plain default, such as scale 1 or network type 0, and not an error.
 */
#include "velamo/platform/ios/Device.h"

#include "shim/uikit/DeviceConfiguration.h"
#include "shim/uikit/DeviceStatus.h"
#include "velamo/platform/apple/Reachability.h"
#include "velamo/platform/ios/VLMotionDispatcher.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace velamo {

namespace {

int cachedDpi = -1;

// Density at screen scale 1, which getDPI multiplies by the real scale. A device that reports no
// idiom counts as a phone.
float baseDensity() {
    const auto& config = shim::DeviceConfiguration::current();
    if (!config.answersIdiom) {
        return 163.0f;
    }
    switch (config.idiom) {
    case shim::DeviceConfiguration::Idiom::Pad:
        return 132.0f;
    case shim::DeviceConfiguration::Idiom::Phone:
        return 163.0f;
    default:
        return 160.0f;
    }
}

// Created on first use and kept for the process; a failed creation is retried next time.
Reachability* internetReachability() {
    static Reachability* reachability = nullptr;
    if (reachability == nullptr) {
        reachability = Reachability::createForInternetConnection();
    }
    return reachability;
}

} // namespace

int Device::getDPI() {
    if (cachedDpi != -1) {
        return cachedDpi;
    }
    const auto& status = shim::DeviceStatus::current();
    const float scale = status.screenAnswersScale ? status.screenScale : 1.0f;
    // A phone at scale 3 gives 163 * 3 = 489 and a pad at scale 2 gives 132 * 2 = 264; a fraction
    // is cut off.
    cachedDpi = static_cast<int>(baseDensity() * scale);
    return cachedDpi;
}

void Device::forgetCachedValues() { cachedDpi = -1; }

int Device::getDevicePixelRatio() { return static_cast<int>(shim::DeviceStatus::current().viewContentScale); }

void Device::setAccelerometerEnabled(bool isEnabled) { MotionDispatcher::shared().setMotionEnabled(isEnabled); }

void Device::setAccelerometerInterval(float interval) { MotionDispatcher::shared().setMotionInterval(interval); }

const Device::MotionValue& Device::getDeviceMotionValue() { return MotionDispatcher::shared().getMotionValue(); }

int Device::getDeviceRotation() {
    switch (shim::DeviceStatus::current().orientation) {
    case shim::DeviceStatus::LandscapeRight:
        return 1;
    case shim::DeviceStatus::PortraitUpsideDown:
        return 2;
    case shim::DeviceStatus::LandscapeLeft:
        return 3;
    default:
        return 0;
    }
}

std::string Device::getDeviceModel() {
    utsname info{};
    if (uname(&info) != 0) {
        return "";
    }
    return info.machine;
}

void Device::setKeepScreenOn(bool keepScreenOn) { shim::DeviceStatus::current().idleTimerDisabled = keepScreenOn; }

void Device::vibrate(float /*duration*/) { ++shim::DeviceStatus::current().vibrations; }

float Device::getBatteryLevel() { return shim::DeviceStatus::current().batteryLevel; }

int Device::getNetworkType() {
    Reachability* reachability = internetReachability();
    // A failed creation reads the same as no connection.
    if (reachability == nullptr) {
        return 0;
    }
    return static_cast<int>(reachability->getCurrentReachabilityStatus());
}

Vec4 Device::getSafeAreaEdge() {
    const auto& config = shim::DeviceConfiguration::current();
    // strtof stops at the second dot, so "10.3.1" reads as 10.3 and gets zero insets. Text with no
    // leading number reads as 0 and gets them too.
    if (std::strtof(config.systemVersion.c_str(), nullptr) < 11.0f) {
        return Vec4();
    }
    const auto& status = shim::DeviceStatus::current();
    // The scale is cut to a whole number before use: a top inset of 44 at scale 3 becomes 132
    // pixels.
    const auto scale = static_cast<uint8_t>(status.viewContentScale);
    const auto& in = status.safeAreaInsets;
    return Vec4(static_cast<float>(in.top * scale), static_cast<float>(in.left * scale),
                static_cast<float>(in.bottom * scale), static_cast<float>(in.right * scale));
}

} // namespace velamo
