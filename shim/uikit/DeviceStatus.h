#pragma once

namespace shim {

// The device's live state as the host sees it: screen, GL view, orientation and battery, with
// the switches the host flips recorded. One process-wide state; tests set and read it.
struct DeviceStatus {
    // The status bar's interface orientation: 0 unknown, 1 portrait, 2 upside down,
    // 3 landscape right, 4 landscape left.
    enum Orientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };

    float screenScale = 2.0f;
    bool screenAnswersScale = true;
    // The GL view's content scale and safe-area insets in points.
    float viewContentScale = 2.0f;
    Insets safeAreaInsets;
    int orientation = Portrait;
    // -1 while battery monitoring is off, which nothing switches on.
    float batteryLevel = -1.0f;

    // Recorded: the idle-timer switch and the vibrations played.
    bool idleTimerDisabled = false;
    int vibrations = 0;

    static DeviceStatus& current();
    static void reset();
};

} // namespace shim
