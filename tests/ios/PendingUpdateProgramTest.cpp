// A hot update killed in the middle of its apply is completed by the program before the game's
// first script reads its storage folder, with no update manager made.

#include "HostProcess.h"

#include "UpdateApplier.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using velamo::extension::UpdateApplier;

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    return static_cast<bool>(out << bytes);
}

// A file that is missing or cannot be opened reads as an empty string, so the comparison with the
// expected text fails.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PendingUpdateProgram, TheFirstScriptReadsTheCompletedUpdate) {
    Game game;
    const std::string writable = game.writable.path() + "/";
    // The trailing slash matters, as file names are appended directly; the script below builds the
    // same `hot/` path.
    const std::string storage = writable + "hot/";
    const std::string temp = writable + "hot_temp/";
    std::filesystem::create_directories(storage);
    std::filesystem::create_directories(temp);
    ASSERT_TRUE(writeFile(storage + "project.manifest", "{\"version\":\"1.0\"}"));
    ASSERT_TRUE(writeFile(storage + "a.txt", "old a"));
    ASSERT_TRUE(writeFile(storage + "b.txt", "old b"));
    ASSERT_TRUE(writeFile(temp + "project.manifest", "{\"version\":\"2.0\"}"));
    ASSERT_TRUE(writeFile(temp + "a.txt", "new a"));
    ASSERT_TRUE(writeFile(temp + "b.txt", "new b"));

    // Killed once a.txt has moved and b.txt has not.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, in the child's own memory, so the parent's applier keeps no hook.
        UpdateApplier::setStepHook([](size_t step) {
            if (step == 2) {
                // SIGKILL cannot be caught: no destructor or exit handler gets to tidy the
                // half-done apply.
                raise(SIGKILL);
            }
        });
        UpdateApplier(temp, storage, writable).apply({"a.txt", "b.txt"}, {});
        // Reached only if the hook never fired. The normal exit then fails the WIFSIGNALED check,
        // and `_exit` keeps the child from running the parent's remaining tests and exit handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Proves the kill left work to do; had b.txt already moved, the final check could pass without
    // any recovery.
    ASSERT_EQ(readFile(storage + "b.txt"), "old b");

    game.bundle.write("src/main.bgp",
                      "var files = jsb.FileUtils.getInstance();\n"
                      "var root = files.getWritablePath() + 'hot/';\n"
                      "console.log(['project.manifest', 'a.txt', 'b.txt'].map(function (name) {\n"
                      "  return files.getStringFromFile(root + name);\n"
                      "}).join(' | '));\n");
    const HostRun run = runHost(game.args({"--frames", "1", "--virtual-clock"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Comparing the whole vector also requires this to be the only script line. Without the
    // completion, the unmoved b.txt would make it end in "new a | old b".
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "),
              std::vector<std::string>{"JS: {\"version\":\"2.0\"} | new a | new b"})
        << run.out;
}

} // namespace
