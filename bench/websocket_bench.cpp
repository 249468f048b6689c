// WebSocket echo, script against script: the same client script (ws_echo_client.js) run by the
// real program (the runtime's WebSocket, a bundle) and by node (the ws package's
// client), both against the same ws@8 echo server on 127.0.0.1. Every iteration is one pair of
// runs in alternating order; each run times itself from the first send to the last echo, so
// process start-up is left out. Counters: runtime_ms, node_ms and the median, min and max of the
// per-pair ratios node / runtime: a rate, above 1 when the runtime is faster.
//  - BM_PingPong/32: each 32-byte message sent after the previous echo;
//  - BM_Pipelined/4096 and /1048576: batches of about 64 KiB (at least 2 messages), each sent
//    once every echo of the batch before has come back;
//  - BM_PipelinedRealClock/4096 and /1048576: the same on the real clock, frames at the display's
//    rate as a player runs the game (the rows above run frames back to back, --virtual-clock).
//
//   websocket_bench [--full] [benchmark flags]
//
// --full: 4,000 ping-pongs, 64 MiB pipelined, 5 pairs each (the figures in the notes); without it
// a tenth of that. Skips when node or the server's packages are missing.
#include "BenchFlags.h"
#include "BenchPair.h"
#include "BenchProgram.h"
#include "support/TempDir.h"
#include "velamo/network/websocket/PeerServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool g_full = false;

velamo_test::PeerServer& echoServer() {
    static velamo_test::PeerServer server("websocket", {});
    return server;
}

std::string clientScript() {
    std::ifstream in(VELAMO_BENCH_DIR "/ws_echo_client.js");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The messages of one run and of one batch.
struct Pattern {
    int64_t size;
    int64_t count;
    int64_t batch;
};

Pattern patternFor(int64_t size, bool pipelined) {
    const int64_t scale = g_full ? 1 : 10;
    if (!pipelined) {
        return {size, 4000 / scale, 1};
    }
    const int64_t batch = std::max<int64_t>(2, 65536 / size);
    const int64_t count = std::max<int64_t>(batch, (int64_t(64) << 20) / scale / size / batch * batch);
    return {size, count, batch};
}

std::string globalsFor(const Pattern& pattern) {
    return "var PORT = " + std::to_string(echoServer().port()) + ", SIZE = " + std::to_string(pattern.size) +
           ", COUNT = " + std::to_string(pattern.count) + ", BATCH = " + std::to_string(pattern.batch) + ";\n";
}

// The runtime's client: a bundle whose start script is the client, ending the program when done.
void writeRuntimeClient(const velamo_test::TempDir& game, const Pattern& pattern) {
    game.write("src/main.bgp", globalsFor(pattern) + "function finish(line) { console.log(line); close(); }\n" +
                                   clientScript());
}

void writeNodeClient(const velamo_test::TempDir& dir, const Pattern& pattern) {
    dir.write("client.js", "var WebSocket = require('" VELAMO_SOURCE_DIR "/tests/servers/websocket/node_modules/ws');\n" +
                               globalsFor(pattern) +
                               "function finish(line) { console.log(line); if (!/^elapsed/.test(line)) "
                               "process.exitCode = 1; socket.close(); }\n" +
                               clientScript());
}

bool elapsedOf(const velamo_bench::ChildRun& run, double* ms) {
    *ms = velamo_bench::figureAfter(run.out, "elapsed_ms");
    // Date.now() counts whole milliseconds: a run too short for it has no figure.
    return run.ok && *ms > 0;
}

void runPairs(benchmark::State& state, bool pipelined, bool virtualClock = true) {
    if (echoServer().port() == 0) {
        state.SkipWithError("no ws echo server (node and tests/servers/websocket/node_modules needed)");
        return;
    }
    const Pattern pattern = patternFor(state.range(0), pipelined);
    velamo_test::TempDir game("velamo-wsbench-game");
    velamo_test::TempDir node("velamo-wsbench-node");
    writeRuntimeClient(game, pattern);
    writeNodeClient(node, pattern);
    std::vector<std::string> runtimeArgs = {velamo_bench::programUnderTest(VELAMO_HOST_PROGRAM), "--bundle", game.path() + "/", "--writable",
                                            game.path() + "/writable"};
    if (virtualClock) {
        runtimeArgs.push_back("--virtual-clock");
    }
    const std::vector<std::string> nodeArgs = {"node", node.path() + "/client.js"};
    // Named so that the ratio reads as a rate: node's time over the runtime's.
    velamo_bench::PairedSides pairs("node", "runtime");
    for (auto _ : state) {
        if (!pairs.run([&](double* ms) { return elapsedOf(velamo_bench::runChild(nodeArgs, true), ms); },
                       [&](double* ms) { return elapsedOf(velamo_bench::runChild(runtimeArgs, true), ms); })) {
            state.SkipWithError("a client did not finish its echoes");
            return;
        }
    }
    pairs.report(state);
}

void BM_PingPong(benchmark::State& state) { runPairs(state, false); }
void BM_Pipelined(benchmark::State& state) { runPairs(state, true); }
void BM_PipelinedRealClock(benchmark::State& state) { runPairs(state, true, false); }

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    velamo_bench::timePairs({benchmark::RegisterBenchmark("BM_PingPong", BM_PingPong)->Arg(32),
                             benchmark::RegisterBenchmark("BM_Pipelined", BM_Pipelined)->Arg(4096)->Arg(1 << 20),
                             benchmark::RegisterBenchmark("BM_PipelinedRealClock", BM_PipelinedRealClock)
                                 ->Arg(4096)
                                 ->Arg(1 << 20)},
                            g_full);
    velamo_bench::runBenchmarks(argc, argv);
    return 0;
}
