// The program's own costs against `node -e 0` start-up in the same run:
//  - startup: start-up to the first gameTick of a sample game, each iteration one node run and one
//    host run in alternating order; counters give the medians and the median, min and max of the
//    per-pair ratios host / node, and the median ratio of the CPU time each used. Argument 0 is
//    the current samples/bouncer, 1 the sample as frozen in bench/bundles/bouncer (one ball, one
//    label), which later changes to the sample don't move. Beside them runs the floor, a C program
//    that makes the same GL context and draws the sample's first frame, and the counters give the
//    program against it too;
//  - frames: a long virtual-clock run of an empty game whose extra time over start-up is the frame
//    overhead (reported as ticks per second).

#include <benchmark/benchmark.h>

#include "BenchProgram.h"
#include "BenchStatistics.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A bundle with an empty gameTick (and the runs' writable folder inside it), made once per
// process and removed when the process ends.
const std::string& emptyGame() {
    static const velamo_test::TempDir dir("velamo-bench");
    static const bool made = [] {
        dir.write("src/main.bgp", "function gameTick() {}\n");
        return true;
    }();
    (void)made;
    return dir.path();
}

// The program under test: this build's, or another build's named by VELAMO_BENCH_HOST_PROGRAM (to
// set figures before and after a change side by side).
std::string hostProgram() {
    const char* other = std::getenv("VELAMO_BENCH_HOST_PROGRAM");
    return other != nullptr && other[0] != '\0' ? other : VELAMO_HOST_PROGRAM;
}

std::vector<std::string> hostArgs(const std::string& bundle, int frames) {
    return {hostProgram(), "--bundle", bundle, "--writable", emptyGame() + "/writable",
            "--frames", std::to_string(frames), "--virtual-clock"};
}

// Milliseconds the command took; negative when it failed.
double timedRun(const std::vector<std::string>& args, double* cpuMs) {
    const auto start = std::chrono::steady_clock::now();
    const velamo_bench::ChildRun run = velamo_bench::runChild(args, false);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    *cpuMs = run.cpuMs;
    return run.ok ? elapsed.count() : -1;
}

void runEach(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!velamo_bench::runChild(args, false).ok) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
    }
}

// Launch, first VM start and one frame of the sample game, beside `node -e 0` and beside the floor
// (bench/startup_floor.c: the same context, shaders, first frame and read-back from C). Each
// iteration runs all three, in an order that turns from one iteration to the next.
void BM_StartupToFirstTick(benchmark::State& state) {
    const std::vector<std::string> node{"node", "-e", "0"};
    const std::vector<std::string> host = hostArgs(state.range(0) == 0 ? VELAMO_SAMPLE_BUNDLE : VELAMO_BENCH_BUNDLE, 1);
    const std::vector<std::string> floorRun{VELAMO_STARTUP_FLOOR_PROGRAM};
    const std::vector<std::string>* sides[3] = {&node, &host, &floorRun};
    std::vector<double> ms[3], ratios, floorRatios, floorNodeRatios, cpuRatios, floorCpuRatios;
    for (auto _ : state) {
        const size_t turn = ratios.size() % 3;
        double wall[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};
        for (size_t i = 0; i < 3; ++i) {
            const size_t side = (turn + i) % 3;
            wall[side] = timedRun(*sides[side], &cpu[side]);
            if (wall[side] < 0) {
                state.SkipWithError(("failed: " + (*sides[side])[0]).c_str());
                return;
            }
        }
        for (size_t side = 0; side < 3; ++side) {
            ms[side].push_back(wall[side]);
        }
        ratios.push_back(wall[1] / wall[0]);
        floorRatios.push_back(wall[1] / wall[2]);
        floorNodeRatios.push_back(wall[2] / wall[0]);
        cpuRatios.push_back(cpu[1] / cpu[0]);
        floorCpuRatios.push_back(cpu[1] / cpu[2]);
    }
    state.counters["node_ms"] = median(ms[0]);
    state.counters["host_ms"] = median(ms[1]);
    state.counters["floor_ms"] = median(ms[2]);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    // The program against the least its first frame can cost, and that least against node.
    state.counters["floor_ratio"] = median(floorRatios);
    state.counters["floor_vs_node"] = median(floorNodeRatios);
    // CPU time used, which a loaded machine moves far less than the wall clock.
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["floor_cpu_ratio"] = median(floorCpuRatios);
}

// The same plus many more frames with no rendering limit; per-frame cost = (this − start-up) / frames.
void BM_HostEmptyGameFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    runEach(state, hostArgs(emptyGame(), frames));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StartupToFirstTick)->ArgName("frozen")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostEmptyGameFrames)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
