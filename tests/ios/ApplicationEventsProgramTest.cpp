// The application's events in the real program: what reaches the game SDK (its event methods are
// replaced by a preloaded recorder that prints "SDK: <event>") and the network status the SDK
// bridge hands the game through jsb.__CALLGAME.

#include "ios/HostProcess.h"
#include "ios/SdkEventRecorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

using host_process::ScopedChildSetup;

// The position of `line` in `text`, npos when missing.
size_t at(const std::string& text, const std::string& line) { return text.find(line + "\n"); }

TEST(ApplicationEventsProgram, LaunchOpenURLAndTerminationReachTheGameSdkInOrder) {
    Game game;
    game.bundle.write("src/main.bgp", "console.log('started');\n");
    ScopedChildSetup setup({sdkEventRecorderEnvironment(), {}});
    const HostRun run = runHost(game.args({"--open-url", "qvgame://back?order=7&from=pay"}), "JS: started", SIGTERM);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "SDK: "),
              (std::vector<std::string>{"SDK: openURL qvgame://back?order=7&from=pay", "SDK: applicationDidBecomeActive",
                                        "SDK: applicationWillTerminate"}))
        << run.out;
    // The engine is gone before the game SDK hears of the end.
    const size_t cleanedUp = run.out.find("ScriptEngine::cleanup end");
    ASSERT_NE(cleanedUp, std::string::npos) << run.out;
    EXPECT_LT(cleanedUp, at(run.out, "SDK: applicationWillTerminate")) << run.out;
}

// The first report waits in the bridge until the game's initSdk: names its callbacks.
const char* const kNetworkScript = R"(
var ready = jsb.FileUtils.getInstance().getWritablePath() + 'ready';
jsb.__CALLGAME = function (callback, param) { callback(param); };
function onNet(type) {
  console.log('net ' + type);
  if (type === '0') jsb.FileUtils.getInstance().writeStringToFile('x', ready);
  if (type === '1') close();
}
new JavaScriptObjCBridge().callStaticMethod('KestrunSDKN', 'initSdk:', JSON.stringify({ networkChange: 'onNet' }));
var frames = 0;
function gameTick() { if (++frames === 1800) { console.log('no change'); close(); } }
)";

bool canMakeNetworkNamespaces() {
    return std::system("unshare -rn ip link set lo up >/dev/null 2>&1") == 0;
}

// In a network namespace of its own the program starts with no route at all; once the game has
// its first report, a wired link comes up with a default route through it.
TEST(ApplicationEventsProgram, ReachabilityReportsTheStatusAtLaunchThenEachChange) {
    if (!canMakeNetworkNamespaces()) {
        GTEST_SKIP() << "this system does not let the test make a network namespace (unshare -rn)";
    }
    Game game;
    game.bundle.write("src/main.bgp", kNetworkScript);
    const std::string ready = game.writable.path() + "/ready";
    const std::string script =
        "ip link set lo up || exit 97\n"
        "\"$@\" & pid=$!\n"
        "i=0; while [ ! -e '" + ready + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "ip link add v0 type veth peer name v1 && ip link set v1 up && ip link set v0 up && "
        "ip route add default dev v0\n"
        "wait $pid\n";
    ScopedChildSetup setup({{}, {"unshare", "-rn", "sh", "-c", script, "sh"}});
    const HostRun run = runHost(game.args({}));
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), (std::vector<std::string>{"JS: net 0", "JS: net 1"})) << run.out;
    // Each report is logged by name before it reaches the bridge.
    const size_t none = run.err.find("没有联网\n");
    const size_t wifi = run.err.find("WIFI\n");
    ASSERT_NE(none, std::string::npos) << run.err;
    ASSERT_NE(wifi, std::string::npos) << run.err;
    EXPECT_LT(none, wifi);
    EXPECT_NE(run.err.find("网络类型 ：1\n"), std::string::npos) << run.err;
}

// Memory pressure reported by the system reaches the game as jsb.__ONMEMORYWARNING, on the real
// clock; here the source is a FIFO of the test's own instead of the kernel's stall trigger.
TEST(ApplicationEventsProgram, SystemMemoryPressureReachesTheGameAsAMemoryWarning) {
    Game game;
    game.bundle.write("src/main.bgp",
                      "jsb.__ONMEMORYWARNING = function () { console.log('memory warning'); close(); };\n"
                      "console.log('started');\n");
    const std::string source = game.writable.path() + "/pressure";
    ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
    ScopedChildSetup setup({{"VELAMO_MEMORY_PRESSURE_SOURCE=" + source}, {}});
    const HostRun run = runHostUntil(game.args({}), "JS: started", [&] {
        const int fd = ::open(source.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "1", 1), 1);
        ::close(fd);
    }, 0, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), (std::vector<std::string>{"JS: started", "JS: memory warning"}))
        << run.out;
}

} // namespace
