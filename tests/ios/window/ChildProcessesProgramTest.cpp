// The processes the program starts for web pages (its own X server headless, the web engine's
// processes, anything those start) begin with no signal blocked, and none outlives the program,
// however it ends. Real pages from a loopback nginx, headless and in a window on Xvfb.

#include "ios/HostProcess.h"
#include "ios/SdkEventRecorder.h"
#include "shim/window/WindowCapture.h"
#include "support/Loopback.h"
#include "support/LoopbackNginx.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the real program as a child, waits until a page has loaded, notes the processes below it
// and their signal masks, ends it in one of three ways and looks for survivors. The process tree
// is read from /proc by the helpers, which treat a process that has gone as having empty fields.
// SetUp makes the test process a subreaper, so orphans of the program become its own children and
// strayChildren() can find them. Survivors are killed at the end of the test.
struct Process {
    pid_t pid;
    std::string name;
    std::string blocked; // SigBlk, as /proc shows it
};

// Field `key` of /proc/PID/status, or empty.
std::string statusField(pid_t pid, const std::string& key) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        // A match at position 0 only, with the colon included, so that a longer field name
        // starting with the same letters is not taken.
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream words(line.substr(key.size() + 1));
            std::string value;
            // Only the first word counts: "S (sleeping)" gives "S".
            words >> value;
            return value;
        }
    }
    return {};
}

// Every live process below `root` (not itself), zombies left out.
std::vector<Process> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return {};
    }
    while (dirent* entry = readdir(proc)) {
        // Names that are not numbers, such as "self", turn into 0 and are passed over.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        const std::string parent = pid > 0 ? statusField(pid, "PPid") : std::string();
        if (!parent.empty()) {
            children[static_cast<pid_t>(std::stoi(parent))].push_back(pid);
        }
    }
    closedir(proc);
    std::vector<Process> found;
    std::vector<pid_t> next = children[root];
    while (!next.empty()) {
        const pid_t pid = next.back();
        next.pop_back();
        // The children are queued before the state is checked, so a process left out of the result
        // still leads to those below it.
        next.insert(next.end(), children[pid].begin(), children[pid].end());
        const std::string state = statusField(pid, "State");
        // An empty state means the process ended after the directory was read.
        if (!state.empty() && state != "Z") {
            found.push_back({pid, statusField(pid, "Name"), statusField(pid, "SigBlk")});
        }
    }
    return found;
}

// SigBlk of `pid` when nothing is blocked for a moment (a thread being started blocks every
// signal briefly); what stays blocked over a second is what it began with.
std::string maskAtRest(pid_t pid) {
    std::string mask = statusField(pid, "SigBlk");
    // Twenty samples 50 ms apart make up the second; a mask of all zeros ends the wait at once. A
    // process that exits meanwhile gives an empty string, which is not the all-zero mask.
    for (int sample = 0; sample < 20 && mask != "0000000000000000"; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mask = statusField(pid, "SigBlk");
    }
    return mask;
}

std::string describe(const std::vector<Process>& processes) {
    std::string text;
    for (const Process& p : processes) {
        text += p.name + " (" + std::to_string(p.pid) + ", SigBlk " + p.blocked + ") ";
    }
    return text;
}

// This process's children other than its web server, zombies left out (and reaped on the way).
std::vector<Process> strayChildren() {
    std::vector<Process> strays;
    for (const Process& p : descendants(getpid())) {
        // Only direct children are listed, which includes orphans handed to this process. Anything
        // deeper is reached through them in killWithDescendants().
        if (p.name == "nginx" || statusField(p.pid, "PPid") != std::to_string(getpid())) {
            continue;
        }
        int status = 0;
        // With WNOHANG, 0 means the child is still running; one that has just ended is reaped here
        // and not reported.
        if (waitpid(p.pid, &status, WNOHANG) == 0) {
            strays.push_back(p);
        }
    }
    return strays;
}

// Ends what a failed run left, with everything below it, so that nothing holds the test's output.
void killWithDescendants(const std::vector<Process>& processes) {
    std::vector<pid_t> all;
    for (const Process& p : processes) {
        all.push_back(p.pid);
        // The whole tree is collected before the first kill, because once a parent dies its
        // children move elsewhere and can no longer be found below it.
        for (const Process& below : descendants(p.pid)) {
            all.push_back(below.pid);
        }
    }
    for (pid_t pid : all) {
        kill(pid, SIGKILL);
    }
    for (pid_t pid : all) {
        waitpid(pid, nullptr, WNOHANG);
    }
}

enum class Ending { Close, Sigterm, Sigkill };

struct ChildCase {
    const char* name;
    bool window;
    Ending ending;
};

void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

class ChildProcesses : public ::testing::TestWithParam<ChildCase> {
protected:
    void SetUp() override {
        if (GetParam().window && !window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
        // Whatever the program's children leave behind comes to this process, where it is seen.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The request for /loaded is made by the page's script, so seeing it proves that the page
        // ran and was not merely downloaded.
        www.write("view/activityPage/global.html", "<p>page</p><script>fetch('/loaded');</script>");
        www.write("loaded", "yes");
        ASSERT_TRUE(nginx.start("  access_log " + www.path() + "/access.log;\n  server {\n    listen 127.0.0.1:" +
                                    std::to_string(port) + ";\n    root " + www.path() + ";\n  }\n",
                                {port}));
        game.bundle.write("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                        "<key>QVActivityRoot</key><string>http://127.0.0.1:" +
                                            std::to_string(port) + "</string></dict></plist>\n");
        // close() once the test has written "close" into the writable folder.
        game.bundle.write("src/main.bgp", "var files = jsb.FileUtils.getInstance();\n"
                                          "console.log('started');\n"
                                          "function gameTick() {\n"
                                          "  if (files.isFileExist(files.getWritablePath() + 'close')) close();\n"
                                          "}\n");
    }

    bool pageLoaded() {
        std::ifstream log(www.path() + "/access.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        // The space after the path makes it match whole. A log that does not exist yet reads as
        // empty text and counts as not loaded.
        return text.find("GET /loaded ") != std::string::npos;
    }

    velamo_test::TempDir www{"velamo-children-www"};
    int port = velamo_test::freeLoopbackPort();
    // Members are destroyed in reverse order, so the server goes before the folder it serves.
    velamo_test::LoopbackNginx nginx;
    Game game;
};

TEST_P(ChildProcesses, StartWithNoSignalBlockedAndEndWithTheProgram) {
    const ChildCase& c = GetParam();
    std::vector<std::string> extra = {"--open-url", "velamo://page"};
    if (c.window) {
        extra.insert(extra.end(), {"--window", "--size", "320x240", "--scale", "1"});
    }
    host_process::ScopedChildSetup setup({preloadEnvironment(VELAMO_WEB_PAGE_OPENER), {}});
    std::vector<Process> children;
    bool loaded = false;
    // Stays -1 when the program is not found; the first assertion after the run then fails.
    pid_t program = -1;
    const HostRun run = runHostUntil(
        game.args(extra), "JS: started",
        [&] {
            for (const Process& p : descendants(getpid())) {
                // The kernel cuts this name to 15 characters; these 13 fit.
                if (p.name == "velamo-mobile") {
                    program = p.pid;
                }
            }
            if (program <= 0) {
                return;
            }
            const auto limit = Clock::now() + std::chrono::seconds(60);
            // The assignment in the condition is intended: it keeps the last answer for the check
            // after the run.
            while (!(loaded = pageLoaded()) && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Taken only after the page has loaded, when the processes that serve it exist, and
            // before the program is ended, when they can still be found below it.
            children = descendants(program);
            for (Process& p : children) {
                p.blocked = maskAtRest(p.pid);
            }
            switch (c.ending) {
            case Ending::Close: game.writable.write("close", "now"); break;
            case Ending::Sigterm: kill(program, SIGTERM); break;
            case Ending::Sigkill: kill(program, SIGKILL); break;
            }
        },
        0, 120);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(loaded) << run.out << run.err;
    if (c.ending == Ending::Sigkill) {
        // SIGKILL cannot be handled, so the program is reported as killed; after close() or
        // SIGTERM it has to shut down in order and return 0.
        EXPECT_EQ(run.termSignal, SIGKILL);
    } else {
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }
    RecordProperty("children", describe(children));
    // Without this, an empty list would let the mask loop below pass without checking anything.
    EXPECT_FALSE(children.empty()) << "the page was loaded by processes of the program's own";
    for (const Process& p : children) {
        EXPECT_EQ(p.blocked, "0000000000000000") << p.name << " (" << p.pid << ") starts with signals blocked";
    }
    std::vector<Process> left = strayChildren();
    // Processes may take a moment to notice the end, so the list is polled every 100 ms for up to
    // 5 seconds; each round also reaps those that have finished.
    for (const auto limit = Clock::now() + std::chrono::seconds(5); !left.empty() && Clock::now() < limit;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = strayChildren();
    }
    EXPECT_TRUE(left.empty()) << "still running 5 s after the program ended: " << describe(left)
                              << "; the program had: " << describe(children);
    // The check above is an EXPECT, so a failure there still reaches this cleanup.
    killWithDescendants(left);
}

// The three endings, each headless and in a window; the window cases are skipped where there is no
// display.
INSTANTIATE_TEST_SUITE_P(
    Endings, ChildProcesses,
    ::testing::Values(ChildCase{"HeadlessClose", false, Ending::Close},
                      ChildCase{"HeadlessSigterm", false, Ending::Sigterm},
                      ChildCase{"HeadlessSigkill", false, Ending::Sigkill},
                      ChildCase{"WindowClose", true, Ending::Close},
                      ChildCase{"WindowSigterm", true, Ending::Sigterm},
                      ChildCase{"WindowSigkill", true, Ending::Sigkill}),
    [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

} // namespace
