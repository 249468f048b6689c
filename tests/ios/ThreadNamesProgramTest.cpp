// The program's threads carry the names of their roles, as `top -H` and a debugger show them.

#include "HostProcess.h"

#include "support/Loopback.h"
#include "velamo/network/http/StallingServer.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

using velamo_test::StallingServer;

// Gives an empty string when the file cannot be opened, as happens when a process or thread ends
// between being listed and being read.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The names of every thread of this process's child running the program.
std::multiset<std::string> childThreadNames() {
    // A multiset, because several threads share one role name and the test checks how many there
    // are.
    std::multiset<std::string> names;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return names;
    }
    const std::string parent = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the all-digit entries of /proc are processes. The program's name is compared before
        // the longer status file is read.
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            firstLine("/proc/" + pid + "/comm") != "velamo-mobile") {
            continue;
        }
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        bool ours = false;
        while (std::getline(status, line)) {
            // The parent check leaves out copies of the program started by other processes, such
            // as tests running at the same time. The line must match whole, with the tab that the
            // kernel writes after "PPid:".
            ours = ours || line == "PPid:\t" + parent;
        }
        if (!ours) {
            continue;
        }
        if (DIR* tasks = opendir(("/proc/" + pid + "/task").c_str())) {
            while (dirent* task = readdir(tasks)) {
                // Skips "." and "..", the other entries are thread ids.
                if (task->d_name[0] != '.') {
                    names.insert(firstLine("/proc/" + pid + "/task/" + task->d_name + "/comm"));
                }
            }
            closedir(tasks);
        }
    }
    closedir(proc);
    return names;
}

TEST(ThreadNamesProgram, EveryLiveSubsystemsThreadIsNamedForItsRole) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    // Writing this placeholder creates the res folder, which sox needs to exist before it can put
    // tone.wav there.
    game.bundle.write("res/.keep", "");
    const std::string sox = "sox -q -V1 -n -r 22050 -c 1 -b 16 '" + game.bundle.path() + "/res/tone.wav' synth 5 sine 330";
    ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
    game.bundle.write("src/main.bgp", "var base = '" + server->url("/silent/names") + R"(';
jsb.AudioEngine.play2d('res/tone.wav', true);
var x = new XMLHttpRequest(); x.open('GET', base); x.send();
var w = new WebSocket(base.replace('http:', 'ws:'));
var d = new jsb.Downloader(); d.createDownloadFileTask(base, 'dl/file.bin', 'file');
var frame = 0;
function gameTick() { if (++frame === 20) console.log('live'); }
)");
    const int port = velamo_test::freeLoopbackPort();
    std::multiset<std::string> names;
    // The names are read in the callback, while the program is still alive, since its /proc
    // entries go away after the SIGKILL.
    const HostRun run = runHostUntil(game.args({"--debugger", "127.0.0.1:" + std::to_string(port)}), "JS: live",
                                     [&] { names = childThreadNames(); }, SIGKILL, 60);
    // Stops here if the child was not found, rather than reporting every role as missing.
    ASSERT_FALSE(names.empty()) << run.out << run.err;
    for (const char* role : {"signal watcher", "reachability", "transfer", "websocket", "audio decode", "thread pool",
                             "debugger io", "debug signal"}) {
        EXPECT_NE(names.count(role), 0u) << role;
    }
    // These two counts are exact, so a change to the number of decoding or pool threads must be
    // made here too.
    EXPECT_EQ(names.count("audio decode"), 4u);
    EXPECT_EQ(names.count("thread pool"), 3u);
    // The downloader's loop and the XMLHttpRequest's road.
    EXPECT_GE(names.count("transfer"), 2u);
}

} // namespace
