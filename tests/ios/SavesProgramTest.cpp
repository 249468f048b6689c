// A game's saves in the real program: files written through jsb.FileUtils and sys.localStorage,
// met by a kill during a save and by other runs of the same game on one writable folder.

#include "ios/HostProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <thread>

namespace {

// Must equal the 16 * 1024 * 1024 (16777216) bytes the script below saves each time. If only one
// of the two changes, describeSave calls every complete file torn.
constexpr size_t kSaveBytes = size_t(16) << 20;

// Saves two 16 MiB files in turn, as fast as the frames allow, one filled with "a", one with "b"
// (as text and as bytes: both go through the same writer).
const char* const kSavingScript = R"(
var fu = jsb.FileUtils.getInstance();
var path = fu.getWritablePath() + 'save.dat';
var saves = 0;
var data = [new Uint8Array(16 * 1024 * 1024).fill(97), new Uint8Array(16 * 1024 * 1024).fill(98)];
var text = ['a'.repeat(16 * 1024 * 1024), 'b'.repeat(16 * 1024 * 1024)];
function gameTick() {
  for (var i = 0; i < 4; ++i) {
    var saved = i === 0 ? fu.writeStringToFile(text[saves % 2], path) : fu.writeDataToFile(data[saves % 2], path);
    if (!saved) { console.log('save failed'); }
    ++saves;
  }
  console.log('saved ' + saves);
}
)";

// Whole when it holds one of the two saves entirely.
std::string describeSave(const std::string& path) {
    // A missing file counts as a failure for the kill test: by the time of the kill the script has
    // already reported its first saves.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "missing";
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checking the size first also rules out an empty file, so reading bytes[0] below is valid.
    if (bytes.size() != kSaveBytes) {
        return "torn: " + std::to_string(bytes.size()) + " bytes";
    }
    // One repeated byte is not enough: a file of the right length filled with zeros is uniform
    // too, so the byte must also be one the script writes. A file that starts with "a" and turns
    // to "b" halfway fails the first half of the test.
    if (bytes.find_first_not_of(bytes[0]) != std::string::npos || (bytes[0] != 'a' && bytes[0] != 'b')) {
        return "torn: mixed bytes";
    }
    return "whole";
}

TEST(SavesProgram, AKillDuringASaveLeavesThePreviousOrTheNewFileWhole) {
    std::mt19937 random(std::random_device{}());
    // The kill lands at a different point of the saving loop in each trial. The delay is printed
    // on failure because the random seed is not kept.
    std::uniform_int_distribution<int> delayMs(0, 300);
    constexpr int kTrials = 10;
    for (int trial = 0; trial < kTrials; ++trial) {
        Game game;
        game.bundle.write("src/main.bgp", kSavingScript);
        const int delay = delayMs(random);
        // The script prints its marker only after the four saves of a frame, so save.dat exists
        // before the delay starts, and the frames that follow keep replacing it until SIGKILL.
        const HostRun run = runHostUntil(
            game.args({}), "JS: saved",
            [delay] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); }, SIGKILL, 120);
        // A run that ended in some other way was not cut off by the kill, so its file would prove
        // nothing.
        ASSERT_EQ(run.termSignal, SIGKILL) << run.out << run.err;
        EXPECT_EQ(run.out.find("save failed"), std::string::npos) << run.out;
        EXPECT_EQ(describeSave(game.writable.path() + "/save.dat"), "whole")
            << "trial " << trial << ", killed " << delay << " ms after the first save";
    }
}

TEST(SavesProgram, ASaveKeepsRefusingTargetsItMayNotReplace) {
    Game game;
    const std::string dir = game.writable.path() + "/";
    game.writable.write("locked.txt", "old");
    chmod((dir + "locked.txt").c_str(), 0444);
    game.writable.write("elsewhere.txt", "outside");
    // The link's target exists and is writable, so a save that followed the link would succeed and
    // change elsewhere.txt, which is read back below.
    std::filesystem::create_symlink(dir + "elsewhere.txt", dir + "link.txt");
    std::filesystem::create_directory(dir + "folder");
    // Four targets stand for the refusals: a read-only file, a link, a folder and a path whose
    // parent folder does not exist. fresh.txt is the control that shows an ordinary write still
    // works.
    game.bundle.write("src/main.bgp", R"(
var fu = jsb.FileUtils.getInstance();
var dir = fu.getWritablePath();
['locked.txt', 'link.txt', 'folder', 'missing/x.txt', 'fresh.txt'].forEach(function (name) {
  console.log(name + ' ' + fu.writeStringToFile('new', dir + name));
});
)");
    const HostRun run = runHost(game.args({"--frames", "1", "--virtual-clock"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const bool root = geteuid() == 0; // root may write a read-only file
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "),
              (std::vector<std::string>{std::string("JS: locked.txt ") + (root ? "true" : "false"),
                                        "JS: link.txt false", "JS: folder false", "JS: missing/x.txt false",
                                        "JS: fresh.txt true"}))
        << run.out;
    std::ifstream elsewhere(dir + "elsewhere.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), "outside")
        << "nothing is written through a link";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no set order, so they are sorted before the comparison.
    // The list is exact: a leftover temporary file or a newly made "missing" folder would fail it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", "folder", "fresh.txt", "jsb.sqlite", "link.txt",
                                               "locked.txt"}))
        << "no temporary file is left behind";
}

// Each run waits for the others to be ready, then writes a key of its own every 100 ms, as a
// game saving its state often might.
const char* const kWriterScript = R"(
var fu = jsb.FileUtils.getInstance();
var go = fu.getWritablePath() + 'go';
var me = String(Math.random()).slice(2);
console.log('ready');
var written = 0;
var next = -1;
function gameTick(ms) {
  if (next < 0) {
    if (!fu.isFileExist(go)) { return; }
    next = ms;
  }
  if (ms < next) { return; }
  sys.localStorage.setItem(me + '-' + written, 'value ' + written);
  next += 100;
  if (++written === 60) { console.log('done'); close(); }
}
)";

TEST(SavesProgram, RunsWritingLocalStorageAtOnceOnOneFolderKeepEveryWrite) {
    Game game;
    game.bundle.write("src/main.bgp", kWriterScript);
    constexpr int kRuns = 3;
    std::vector<std::future<HostRun>> runs;
    // Sized once and not resized afterwards, because the threads below hold a reference to this
    // vector. Each thread touches only its own element.
    std::vector<std::promise<void>> ready(kRuns);
    std::vector<std::future<void>> readySeen;
    for (auto& promise : ready) {
        readySeen.push_back(promise.get_future());
    }
    for (int i = 0; i < kRuns; ++i) {
        // launch::async is needed: a deferred task would not start before get(), so the wait for
        // the ready promises would time out. Signal 0 sends nothing, as each run closes itself
        // after its 60th write.
        runs.push_back(std::async(std::launch::async, [&game, &ready, i] {
            return runHostUntil(game.args({}), "JS: ready", [&ready, i] { ready[i].set_value(); }, 0, 120);
        }));
    }
    for (auto& seen : readySeen) {
        ASSERT_EQ(seen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    // Created only once all three runs are ready, so that their writes overlap. Each script looks
    // for this file every frame and starts writing when it appears.
    game.writable.write("go", "");
    for (auto& future : runs) {
        const HostRun run = future.get();
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("JS: done"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Error in localStorage"), std::string::npos) << run.out;
    }
    std::filesystem::remove(game.writable.path() + "/go");
    // The script can be replaced now because get() has waited for every writer to end. The
    // writable folder stays, so this run counts what they stored.
    game.bundle.write("src/main.bgp", "console.log('length ' + sys.localStorage.length);\n");
    const HostRun count = runHost(game.args({"--frames", "1", "--virtual-clock"}));
    // 3 runs of 60 keys make 180. Each run puts its own random digits before its keys, so runs do
    // not overwrite each other, and one lost write would show as 179.
    EXPECT_EQ(linesWithPrefix(count.out, "JS: "), (std::vector<std::string>{"JS: length 180"})) << count.out;
}

} // namespace
