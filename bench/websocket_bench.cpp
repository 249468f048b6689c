// WebSocket echo rates: the runtime's WebSocket (notifications through the scheduler, the loop woken
// by posted work) against node's ws client, both on the same ws@8 echo server on 127.0.0.1, in the
// same run. Pipelined: a batch of messages sent at once, then all echoes awaited; ping-pong: each
// message sent after the previous echo. Binary messages of 32 B, 4 KiB and 1 MiB.
// Skips when node or the server's packages are missing.
#include "velamo/base/VLScheduler.h"
#include "velamo/network/HttpClient.h"
#include "velamo/network/WebSocket.h"
#include "velamo/network/websocket/PeerServer.h"
#include "base/VLEngineScheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using velamo::network::WebSocket;

// Messages per iteration of a pipelined benchmark: about 64 KiB, at least 2.
int64_t batchFor(int64_t size) { return std::max<int64_t>(2, 65536 / size); }

velamo_test::PeerServer& echoServer() {
    static velamo_test::PeerServer server("websocket", {});
    return server;
}

// The main loop in miniature: sleeps until the scheduler says work was posted, then runs it.
class Loop {
public:
    Loop() {
        scheduler->setPostedFunctionNotifier([this] {
            std::lock_guard<std::mutex> lock(_mutex);
            _posted = true;
            _wake.notify_one();
        });
        velamo::EngineScheduler::attach(scheduler);
    }
    ~Loop() {
        velamo::EngineScheduler::detach();
        scheduler->setPostedFunctionNotifier(nullptr);
    }
    void runOnce() {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return _posted; });
            _posted = false;
        }
        scheduler->performPostedFunctions();
    }

    std::shared_ptr<velamo::Scheduler> scheduler = std::make_shared<velamo::Scheduler>();

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _posted = false;
};

class Counter : public WebSocket::Delegate {
public:
    void onOpen(WebSocket*) override { open = true; }
    void onMessage(WebSocket*, const WebSocket::Data&) override { ++received; }
    void onClose(WebSocket*) override { closed = true; }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override {}
    bool open = false;
    bool closed = false;
    int64_t received = 0;
};

void runtimeEcho(benchmark::State& state, bool pipelined) {
    const int64_t size = state.range(0);
    if (echoServer().port() == 0) {
        state.SkipWithError("no ws echo server (node and tests/servers/websocket/node_modules needed)");
        return;
    }
    Loop loop;
    Counter counter;
    auto* ws = new WebSocket();
    ws->init(counter, echoServer().url("ws", "/echo"));
    while (!counter.open && !counter.closed) {
        loop.runOnce();
    }
    const std::vector<unsigned char> payload(static_cast<size_t>(size), 7);
    const int64_t batch = pipelined ? batchFor(size) : 1;
    for (auto _ : state) {
        const int64_t target = counter.received + batch;
        for (int64_t i = 0; i < batch; ++i) {
            ws->send(payload.data(), static_cast<unsigned>(payload.size()));
        }
        while (counter.received < target && !counter.closed) {
            loop.runOnce();
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * size);
    ws->closeAsync();
    while (!counter.closed) {
        loop.runOnce();
    }
    ws->release();
}

// node's ws client: one process run per benchmark run, timed by node itself.
void nodeEcho(benchmark::State& state, bool pipelined) {
    const int64_t size = state.range(0);
    if (echoServer().port() == 0) {
        state.SkipWithError("no ws echo server (node and tests/servers/websocket/node_modules needed)");
        return;
    }
    const int64_t batch = pipelined ? batchFor(size) : 1;
    const int64_t count = static_cast<int64_t>(state.max_iterations) * batch;
    const std::string command = "node " VELAMO_SOURCE_DIR "/tests/servers/websocket/bench-client.js " +
                                std::to_string(echoServer().port()) + (pipelined ? " pipelined " : " pingpong ") +
                                std::to_string(size) + " " + std::to_string(count);
    double nanoseconds = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &nanoseconds) != 1) {
            nanoseconds = 0;
        }
        pclose(pipe);
    }
    if (nanoseconds <= 0) {
        state.SkipWithError("node's ws client did not finish");
        return;
    }
    const double perIteration = nanoseconds / 1e9 / static_cast<double>(state.max_iterations);
    for (auto _ : state) {
        state.SetIterationTime(perIteration);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * size);
}

void BM_Pipelined_Runtime(benchmark::State& state) { runtimeEcho(state, true); }
void BM_Pipelined_NodeWs(benchmark::State& state) { nodeEcho(state, true); }
void BM_PingPong_Runtime(benchmark::State& state) { runtimeEcho(state, false); }
void BM_PingPong_NodeWs(benchmark::State& state) { nodeEcho(state, false); }

void sizes(benchmark::internal::Benchmark* b) { b->Arg(32)->Arg(4096)->Arg(1 << 20)->UseRealTime(); }
void nodeSizes(benchmark::internal::Benchmark* b) { b->Arg(32)->Arg(4096)->Arg(1 << 20)->UseManualTime(); }

BENCHMARK(BM_Pipelined_Runtime)->Apply(sizes);
BENCHMARK(BM_Pipelined_NodeWs)->Apply(nodeSizes);
BENCHMARK(BM_PingPong_Runtime)->Apply(sizes);
BENCHMARK(BM_PingPong_NodeWs)->Apply(nodeSizes);

} // namespace

BENCHMARK_MAIN();
