#pragma once

// What the channel SDK's tests share: the loopback channel server, and a fixture that gives each
// test a bundle with "Sorvik.plist", a Documents directory, a main run loop on a manual clock,
// a fresh key window, recorded notifications and the captured platform log.

#include "shim/foundation/ManualClock.h"
#include "shim/foundation/NotificationCenter.h"
#include "shim/foundation/RunLoop.h"
#include "shim/uikit/View.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvik_test {

// 64 different printable characters, shared by the SDK's settings and the server.
extern const char* const kTable;

// A python3 test server of tests/servers/<name>/server.py on 127.0.0.1, stopped on destruction.
class LoopbackServer {
public:
    LoopbackServer(const std::string& name, const std::string& argument);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string root() const { return "http://127.0.0.1:" + std::to_string(_port); }
    bool running() const { return _port != 0; }
    // {"<path>": [reply, ...]}: see the server's docstring.
    void script(const std::string& json);
    // The recorded requests, oldest first.
    rapidjson::Document requests();
    std::vector<std::string> paths();

private:
    int _pid = -1;
    int _stdin = -1;
    int _port = 0;
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "Sorvik.plist" with these extra XML plist entries beside the server settings.
    void writeConfig(const std::string& entries, bool withServerSettings = true);

    // Runs the main queue until `done` holds (bounded in real time); false on time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));
    void pump();
    // pumpUntil with the web engine's events handled too (tests that enable the engine). Its bound
    // is longer: the engine's own processes load pages slowly on a busy machine.
    bool pumpWebUntil(const std::function<bool()>& done);
    // Moves the manual clock on and runs what became due.
    void advance(double seconds);

    // Initialises the SDK with game id "1001" and runs until the init notification arrives.
    void initSdk();
    // Signs in through the login dialog with account "alice" and password "pw-secret".
    void submitLogin(bool registerFirst = false);
    // A full accepted sign-in (nrz 1).
    void signIn();

    shim::View& window();
    shim::View* find(const std::string& identifier);
    size_t count(const std::string& name) const;
    const shim::NotificationCenter::Notification* last(const std::string& name) const;
    std::string log() { return _log; }
    void stopLogCapture();

    std::unique_ptr<LoopbackServer> server;
    std::shared_ptr<shim::ManualClock> clock;
    std::unique_ptr<shim::RunLoop> loop;
    std::vector<shim::NotificationCenter::Notification> notes;
    std::string dir;

private:
    shim::NotificationCenter::ObserverId _observer = 0;
    bool _capturing = false;
    std::string _log;
};

// The text of a user-info member ("(null)" when absent).
std::string info(const shim::NotificationCenter::Notification& note, const std::string& key);

} // namespace sorvik_test
