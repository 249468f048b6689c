// The program ends when asked from any state: the first SIGINT/SIGTERM ends it in order (running
// script ended, debugger wait released, storage kept), a second ends it at once.

#include "HostProcess.h"
#include "support/Loopback.h"
#include "support/RealClock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 60;
// Ending in order takes a clean-up of the engine; far below "never", far above a loaded machine's delay.
constexpr std::chrono::milliseconds kEndsWithin{10000};

struct SignalledRun {
    HostRun run;
    // Whether the program was still running when the last signal was sent.
    bool aliveAtLastSignal = false;
    std::chrono::milliseconds exitAfterFirstSignal{-1};
};

bool stillRunning(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Runs the program until `marker` shows on its standard output, then sends `signals`, `gap` apart.
SignalledRun runAndSignal(const std::vector<std::string>& args, const std::string& marker,
                          const std::vector<int>& signals, std::chrono::milliseconds gap = {}) {
    SignalledRun result;
    HostRun& run = result.run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return result;
    }
    const pid_t pid = host_process::spawn(args, outPipe, errPipe);
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeoutSeconds);
    Clock::time_point firstSignal;
    Clock::time_point nextSignal = Clock::time_point::max();
    size_t sent = 0;
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        const auto now = Clock::now();
        if (now > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (sent == 0 && run.out.find(marker) != std::string::npos) {
            nextSignal = now;
        }
        if (sent < signals.size() && now >= nextSignal) {
            result.aliveAtLastSignal = stillRunning(pid);
            kill(pid, signals[sent]);
            firstSignal = sent == 0 ? now : firstSignal;
            ++sent;
            nextSignal = sent < signals.size() ? now + gap : Clock::time_point::max();
        }
        host_process::readOutputs(outPipe[0], errPipe[0], &run, &outOpen, &errOpen, 20);
    }
    host_process::reapChild(pid, outPipe[0], errPipe[0], &run);
    if (sent > 0) {
        result.exitAfterFirstSignal =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstSignal);
    }
    return result;
}

// What a second run of the game's writable folder finds in local storage under "before".
std::string storedValue(const Game& game) {
    Game reader;
    reader.bundle.write("src/main.bgp", "console.log('stored ' + sys.localStorage.getItem('before'));\n");
    std::vector<std::string> args = {"--bundle", reader.bundle.path(), "--writable", game.writable.path(),
                                     "--frames", "1", "--virtual-clock"};
    const HostRun run = runHost(args);
    const std::vector<std::string> lines = linesWithPrefix(run.out, "JS: stored ");
    return lines.empty() ? std::string() : lines.front().substr(11);
}

struct BusyCase {
    const char* name;
    int signal;
    std::string script;
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class ScriptLoop : public ::testing::TestWithParam<BusyCase> {};

// A script that never returns is ended; nothing runs after it (no later frame, no queued
// microtask), and what it stored before is kept.
TEST_P(ScriptLoop, FirstSignalEndsItInOrder) {
    Game game;
    game.bundle.write("src/main.bgp", GetParam().script);
    const SignalledRun signalled = runAndSignal(game.args({}), "JS: looping", {GetParam().signal});
    const HostRun& run = signalled.run;
    RecordProperty("exitMs", static_cast<int>(signalled.exitAfterFirstSignal.count()));
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_LT(signalled.exitAfterFirstSignal, kEndsWithin);
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "), std::vector<std::string>{"JS: looping"}) << run.out;
    EXPECT_NE(run.out.find("ScriptEngine::cleanup end"), std::string::npos) << run.out;
    EXPECT_EQ(storedValue(game), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    States, ScriptLoop,
    ::testing::Values(BusyCase{"GameTick", SIGTERM,
                               "sys.localStorage.setItem('before', 'kept');\n"
                               "var n = 0;\n"
                               "function gameTick() {\n"
                               "    n++;\n"
                               "    if (n === 2) {\n"
                               "        Promise.resolve().then(function () { console.log('microtask'); });\n"
                               "        console.log('looping');\n"
                               "        while (true) {}\n"
                               "    }\n"
                               "    if (n > 2) console.log('a later frame');\n"
                               "}\n"},
                      // gameTick is hoisted: it exists although the script never finished.
                      BusyCase{"StartScript", SIGINT,
                               "sys.localStorage.setItem('before', 'kept');\n"
                               "console.log('looping');\n"
                               "while (true) {}\n"
                               "function gameTick() { console.log('a frame'); }\n"}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// Waiting for a debugger client that never comes: the wait is released and no script runs.
TEST(SignalProgram, FirstSignalEndsAWaitForADebuggerClient) {
    Game game;
    game.bundle.write("src/main.bgp", "console.log('started');\nfunction gameTick() { console.log('a frame'); }\n");
    const std::string address = "127.0.0.1:" + std::to_string(velamo_test::freeLoopbackPort());
    const SignalledRun signalled =
        runAndSignal(game.args({"--debugger", address, "--debugger-wait"}), "Debugger listening", {SIGTERM});
    const HostRun& run = signalled.run;
    RecordProperty("exitMs", static_cast<int>(signalled.exitAfterFirstSignal.count()));
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_LT(signalled.exitAfterFirstSignal, kEndsWithin);
    EXPECT_NE(run.out.find("Debugger listening"), std::string::npos);
    EXPECT_TRUE(linesWithPrefix(run.out, "JS: ").empty()) << run.out;
}

// Blocked in native code (opening a FIFO nobody writes), the first signal cannot end the script;
// the second ends the process at once, by that signal.
TEST(SignalProgram, SecondSignalEndsItAtOnce) {
    Game game;
    const std::string fifo = game.writable.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    game.bundle.write("src/main.bgp",
                      "var files = jsb.FileUtils.getInstance();\n"
                      "console.log('opening');\n"
                      "files.getStringFromFile(files.getWritablePath() + 'pipe');\n"
                      "console.log('opened');\n");
    const SignalledRun signalled =
        runAndSignal(game.args({}), "JS: opening", {SIGTERM, SIGTERM}, std::chrono::milliseconds(500));
    RecordProperty("exitMs", static_cast<int>(signalled.exitAfterFirstSignal.count()));
    EXPECT_TRUE(signalled.aliveAtLastSignal);
    EXPECT_EQ(signalled.run.termSignal, SIGTERM) << signalled.run.out;
    EXPECT_LT(signalled.exitAfterFirstSignal, kEndsWithin);
    EXPECT_EQ(signalled.run.out.find("JS: opened"), std::string::npos);
}

// SIGUSR2 is not the program's: it keeps its default action (which ends the process), and when
// the parent chose to ignore it, it changes nothing and the first SIGTERM still ends the program
// in order.
struct Usr2Case {
    const char* name;
    bool ignoredByParent;
};

void PrintTo(const Usr2Case& c, std::ostream* os) { *os << c.name; }

class Usr2 : public ::testing::TestWithParam<Usr2Case> {};

TEST_P(Usr2, KeepsItsMeaningAndLeavesSigtermInHand) {
    Game game;
    game.bundle.write("src/main.bgp", "var n = 0;\nfunction gameTick() { if (++n === 2) console.log('running'); }\n");
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = GetParam().ignoredByParent ? SIG_IGN : SIG_DFL;
    sigaction(SIGUSR2, &ignore, &previous);
    const SignalledRun signalled =
        runAndSignal(game.args({}), "JS: running", {SIGUSR2, SIGTERM}, std::chrono::milliseconds(500));
    sigaction(SIGUSR2, &previous, nullptr);
    const HostRun& run = signalled.run;
    if (GetParam().ignoredByParent) {
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("ScriptEngine::cleanup end"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.termSignal, SIGUSR2) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Dispositions, Usr2,
                         ::testing::Values(Usr2Case{"Default", false}, Usr2Case{"IgnoredByTheParent", true}),
                         [](const ::testing::TestParamInfo<Usr2Case>& info) { return std::string(info.param.name); });

// Whether `pid` is blocked writing to its standard error.
bool writingToStandardError(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fd;
    file >> number >> fd;
    return number == std::to_string(SYS_write) && fd == "0x2";
}

// Runs the program with its standard error already full, so that it stops at its first write
// there (the start-up trace's first line, as `main` begins), sends `signal` while it is held
// there, then lets it go on.
HostRun runSignalledAtFirstStep(const std::vector<std::string>& args, int signal) {
    HostRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return run;
    }
    fcntl(errPipe[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    while (write(errPipe[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(errPipe[1], F_SETFL, 0);
    host_process::ScopedChildSetup setup({{"VELAMO_STARTUP_TRACE=1"}, {}});
    const pid_t pid = host_process::spawn(args, outPipe, errPipe);
    if (pid <= 0) {
        return run;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (!writingToStandardError(pid) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, signal);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        host_process::readOutputs(outPipe[0], errPipe[0], &run, &outOpen, &errOpen, 100);
    }
    host_process::reapChild(pid, outPipe[0], errPipe[0], &run);
    run.err.erase(0, run.err.find_first_not_of('.'));
    return run;
}

struct StartupCase {
    const char* name;
    int signal;
    bool waitForDebugger;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupStop : public ::testing::TestWithParam<StartupCase> {};

// A signal that comes as `main` begins, before anything is set up, ends the program in order once
// it is: no script runs, and a wait for a debugger client never begins.
TEST_P(StartupStop, SignalAtMainsFirstStepEndsItInOrder) {
    Game game;
    game.bundle.write("src/main.bgp", "console.log('started');\nfunction gameTick() { console.log('a frame'); }\n");
    std::vector<std::string> extra;
    if (GetParam().waitForDebugger) {
        extra = {"--debugger", "127.0.0.1:" + std::to_string(velamo_test::freeLoopbackPort()), "--debugger-wait"};
    }
    const HostRun run = runSignalledAtFirstStep(game.args(extra), GetParam().signal);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.rfind("startup: main ", 0), 0u) << "held elsewhere than at main's first step: " << run.err;
    EXPECT_TRUE(linesWithPrefix(run.out, "JS: ").empty()) << run.out;
    EXPECT_NE(run.out.find("ScriptEngine::cleanup end"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, StartupStop,
                         ::testing::Values(StartupCase{"Sigterm", SIGTERM, false},
                                           StartupCase{"SigintWaitingForDebugger", SIGINT, true},
                                           StartupCase{"SigtermWaitingForDebugger", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
