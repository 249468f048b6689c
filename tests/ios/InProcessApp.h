#pragma once

#include "Classes/AppDelegate.h"
#include "shim/eagl/GLContext.h"
#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/quartzcore/ManualFrameSource.h"
#include "shim/uikit/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

// The application in the test's own process, on a bundle in a fresh temporary folder: with frames
// stepped by hand on a virtual clock, or with the program's own frame source on the real clock.
class InProcessApp {
public:
    enum class Clocking { Virtual, Real };

    // Makes the folder (named from `prefix`) and points the bundle and writable paths into it.
    explicit InProcessApp(const std::string& prefix, Clocking clocking = Clocking::Virtual);
    ~InProcessApp();
    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    // Makes the application on `context`, or on a headless one of its own when it is null.
    void makeApplication(int width, int height, std::unique_ptr<shim::GLContext> context = nullptr);
    // Writes the start scripts the program runs.
    void writeScripts(const std::string& mainScript, const std::string& nativeScript) const;
    // Virtual clock only: advances the clock by `ms` and runs one frame.
    void frame(std::chrono::milliseconds ms = std::chrono::milliseconds(16));

    // Forwards activity changes to the engine as the program's controller does.
    class ForwardingDelegate final : public shim::ApplicationDelegate {
    public:
        void applicationWillResignActive() override;
        void applicationDidBecomeActive() override;
        void applicationDidReceiveMemoryWarning() override {}
        void applicationWillTerminate() override {}
    };

    std::filesystem::path dir;
    const Clocking clocking;
    // Unused on the real clock.
    std::shared_ptr<shim::ManualClock> clock = std::make_shared<shim::ManualClock>();
    shim::RunLoop loop;
    // Null on the real clock, where the run loop's timers drive the frames.
    shim::ManualFrameSource* frames = nullptr;
    ForwardingDelegate delegate;
    std::unique_ptr<AppDelegate> app;
};

// JSON of a script expression in the running VM, or "<failed>".
std::string evalJSON(const std::string& expression);

// A start script that records every touch event as "onTouchStart:id@x,y ..." in `seen`.
extern const char* const kRecordTouchesScript;

// V8 cannot start twice in a process: one Host serves every test of the program. The first test
// that asks makes it; it goes after the last test. Register one per program with
// ::testing::AddGlobalTestEnvironment.
template <typename Host>
class SharedHostEnvironment final : public ::testing::Environment {
public:
    Host& host() {
        if (!_host) {
            _host = std::make_unique<Host>();
        }
        return *_host;
    }
    void TearDown() override { _host.reset(); }

private:
    std::unique_ptr<Host> _host;
};
