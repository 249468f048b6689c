// The program's own costs, each against `node -e 0` start-up in the same run: start-up to the
// first gameTick of an empty game, and a long virtual-clock run whose extra time over start-up
// is the frame overhead (reported as ticks per second).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A bundle with an empty gameTick, made once per process.
const std::string& emptyGame() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/velamo-bench-XXXXXX";
        const std::string root = mkdtemp(pattern);
        fs::create_directories(root + "/src");
        std::ofstream(root + "/src/main.bgp") << "function gameTick() {}\n";
        return root;
    }();
    return dir;
}

// Runs the command with output discarded; false when it did not exit with status 0.
bool runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> hostArgs(int frames) {
    return {VELAMO_HOST_PROGRAM, "--bundle", emptyGame(), "--writable", emptyGame() + "/writable",
            "--frames", std::to_string(frames), "--virtual-clock"};
}

void runEach(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!runQuietly(args)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
    }
}

// The baseline every other figure is read against.
void BM_NodeStartup(benchmark::State& state) { runEach(state, {"node", "-e", "0"}); }

// Launch, first VM start, and one frame: start-up to the first gameTick.
void BM_HostStartupToFirstTick(benchmark::State& state) { runEach(state, hostArgs(1)); }

// The same plus many more frames with no rendering limit; per-frame cost = (this − start-up) / frames.
void BM_HostEmptyGameFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    runEach(state, hostArgs(frames));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NodeStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostStartupToFirstTick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostEmptyGameFrames)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
