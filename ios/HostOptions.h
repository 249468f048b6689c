#pragma once

#include <cstdint>
#include <string>

// The program's command line.
struct HostOptions {
    std::string bundle;
    std::string writable;
    int widthPoints = 375;
    int heightPoints = 667;
    float scale = 2.0F;
    // 0: run until closed or signalled.
    int64_t frames = 0;
    bool virtualClock = false;
    bool window = false;
    std::string screenshot;
    std::string debuggerHost;
    uint32_t debuggerPort = 0;
    bool debuggerWait = false;
    std::string scriptKey;
    // Opened once launching has returned, as when the system hands the application a link.
    std::string openURL;
    bool help = false;

    // The screen's backing store: the size in points times the scale, truncated.
    int widthPixels() const { return static_cast<int>(static_cast<double>(widthPoints) * scale); }
    int heightPixels() const { return static_cast<int>(static_cast<double>(heightPoints) * scale); }

    // Fills `options` from argv; false with a one-line reason in `error` on a bad command line.
    // Paths keep a trailing "/" for the bundle and writable directories.
    static bool parse(int argc, const char* const* argv, HostOptions* options, std::string* error);
    static const char* usage();
};
