#pragma once

#include "velamo/platform/ios/Application.h"

#include <cstdint>
#include <string>

// Settings applied by the start-up sequence on every start and restart.
struct StartupSettings {
    std::string scriptKey;
    bool debuggerEnabled = false;
    std::string debuggerHost = "127.0.0.1";
    uint32_t debuggerPort = 6086;
    bool debuggerWait = false;
};

// The program's application: its start-up sequence builds a script VM and runs the two start
// scripts; pause and resume reach the scripts.
class AppDelegate : public velamo::Application {
public:
    AppDelegate(const std::string& name, int width, int height, Platform platform, StartupSettings settings);

    bool applicationDidFinishLaunching() override;
    void onPause() override;
    void onResume() override;

    // Calls jsb[name](first, second) when the VM runs and jsb has such a function.
    static void dispatchExceptionEvent(const char* name, const char* first, const char* second);

    // True once a start script failed to compile or threw at its top level, in any start of this run.
    bool startScriptFailed() const { return _startScriptFailed; }

private:
    void runStartScript(const char* path);

    StartupSettings _settings;
    bool _startScriptFailed = false;
};
