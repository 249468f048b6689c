#pragma once

// The program with --window on the test's X server and the SDKs pointed at their loopback
// servers: the window's size, where the login panel sits, reading back what the window shows and
// driving it with xdotool.

#include "SorvikSdk/ChannelTestSupport.h"
#include "ios/HostProcess.h"
#include "ios/SdkSettings.h"
#include "shim/window/WindowCapture.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace sdk_window {

using Pixel = std::array<int, 3>;

// Fits the test's X screen (640 × 480).
constexpr int kWidth = 400;
constexpr int kHeight = 460;
// The top left corner of the 300 × 300 login panel, centred in the window.
constexpr int kPanelX = (kWidth - 300) / 2;
constexpr int kPanelY = (kHeight - 300) / 2;

// The program's arguments for a window of that width (and `height`) at one pixel per point.
inline std::vector<std::string> windowArguments(int height = kHeight) {
    return {"--window", "--size", std::to_string(kWidth) + "x" + std::to_string(height), "--scale", "1"};
}

inline Pixel pixelAt(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
    return i + 2 < rgb.size() ? Pixel{rgb[i], rgb[i + 1], rgb[i + 2]} : Pixel{-1, -1, -1};
}

inline bool near(const Pixel& a, const Pixel& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 3) {
            return false;
        }
    }
    return true;
}

// What the window shows once the pixel at (x, y) has `expected` (the overlay is drawn with the
// next frame); the last picture after a few seconds otherwise.
inline std::vector<uint8_t> captureShowing(int x, int y, const Pixel& expected) {
    std::vector<uint8_t> shown;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shown = window_test::capture("velamo-mobile");
        if (near(pixelAt(shown, x, y), expected)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return shown;
}

// Runs each xdotool command line in turn on the program's window, focused first (typing takes
// the rest of its line as text, so it ends a line); false at the first that fails.
inline bool xdotool(const std::vector<std::string>& lines) {
    if (std::system("xdotool search --sync --name '^velamo-mobile$' windowfocus --sync %1") != 0) {
        return false;
    }
    for (const std::string& line : lines) {
        if (std::system(("xdotool " + line).c_str()) != 0) {
            return false;
        }
    }
    return true;
}

// The pointer to a point of the window.
inline std::string pointTo(int x, int y) {
    return "search --name '^velamo-mobile$' mousemove --sync --window %1 " + std::to_string(x) + " " + std::to_string(y);
}

// A click at a point of the login panel.
inline std::string clickInPanel(int x, int y) { return pointTo(kPanelX + x, kPanelY + y) + " click 1 sleep 0.3"; }

} // namespace sdk_window
