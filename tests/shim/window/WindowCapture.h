#pragma once

// Helpers for tests that open windows: each such test runs under its own X server (xvfb-run),
// and what a window shows is read back from the server with ImageMagick's import.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace window_test {

// Whether the test has an X server of its own; without xvfb-run none is set and the tests skip
// rather than open windows on someone's desktop.
inline bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

// What the window titled `title` shows now, as RGB bytes, top row first; empty when it cannot be
// read. The server draws it, so this is what a person would see.
inline std::vector<uint8_t> capture(const std::string& title) {
    const std::string command = "import -window '" + title + "' -depth 8 rgb:- 2>/dev/null";
    std::vector<uint8_t> pixels;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return pixels;
    }
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        pixels.insert(pixels.end(), buffer, buffer + n);
    }
    if (pclose(pipe) != 0) {
        pixels.clear();
    }
    return pixels;
}

// RGBA pixels (as the main framebuffer is read) without their alpha: what a window shows of them.
inline std::vector<uint8_t> dropAlpha(const uint8_t* rgba, size_t pixelCount) {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixelCount * 3);
    for (size_t i = 0; i < pixelCount; ++i) {
        rgb.insert(rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
    }
    return rgb;
}

// Asks the top-level window titled `title` to close, as a window manager's close button does;
// false when there is no such window. (In its own source: Xlib's macros clash with GoogleTest.)
bool requestClose(const std::string& title);

} // namespace window_test
