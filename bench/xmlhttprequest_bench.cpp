// XMLHttpRequest in the script engine against the curl command line tool, both fetching from the
// same nginx on loopback in the same run: one large body, and many small requests one after another
// over kept-alive connections. The large body's baselines are curl into /dev/null and curl into a
// file on tmpfs, which, like XMLHttpRequest, has to hold the bytes in memory. The script side is pumped as fast as the machine goes; what waiting
// for the next 60 Hz frame adds to each answer is measured on its own (BM_XhrFrameWait).
//
//   xmlhttprequest_bench [--full] [benchmark flags]
//
// --full: a 256 MiB body and 2000 small requests (the figures in the notes); without it, a quick
// smoke size (4 MiB, 50 requests).

#include "BenchFlags.h"
#include "BenchScriptEngine.h"
#include "NginxServer.h"
#include "base/VLAutoreleasePool.h"
#include "base/VLScheduler.h"
#include "network/HttpClient.h"
#include "velamo/scripting/js-bindings/manual/jsb_xmlhttprequest.h"
#include "base/VLEngineScheduler.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo_test::http::NginxServer;

bool g_full = false;
size_t largeSize() { return g_full ? (size_t(256) << 20) : (size_t(4) << 20); }
int smallCount() { return g_full ? 2000 : 50; }
constexpr int kFrameWaitRequests = 20;

bool g_done = false;
bool g_ok = true;

bool js_bench_done(se::State& s) {
    g_done = true;
    g_ok = !s.args().empty() && s.args()[0].isBoolean() && s.args()[0].toBoolean();
    return true;
}
SE_FUNC_ENTRY(js_bench_done)

bool register_bench(se::Object* global) {
    global->defineFunction("benchDone", js_bench_doneRegistry);
    return true;
}

// Runs `count` requests of `url` one after another; reports whether each answered with `bytes` bytes.
const char kSequence[] = R"(
function sequence(url, count, bytes, type) {
    var left = count;
    function next() {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", url);
        xhr.responseType = type;
        xhr.onload = function () {
            var size = type === "arraybuffer" ? xhr.response.byteLength : xhr.responseText.length;
            if (xhr.status !== 200 || size !== bytes) { benchDone(false); return; }
            if (--left === 0) { benchDone(true); return; }
            next();
        };
        xhr.onerror = function () { benchDone(false); };
        xhr.send();
    }
    next();
}
)";

struct Site {
    Site() {
        server = NginxServer::start({});
        if (!server) {
            return;
        }
        server->writeFile("small.txt", std::string(64, 's'));
        std::string large(largeSize(), '\0');
        for (size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<char>(i * 131 + (i >> 12));
        }
        server->writeFile("large.bin", large);
        scheduler = std::make_shared<velamo::Scheduler>();
        velamo::EngineScheduler::attach(scheduler);
        engineUp = startBenchScriptEngine({register_all_xmlhttprequest, register_bench}) &&
                   se::ScriptEngine::getInstance()->evalString(kSequence);
    }
    std::unique_ptr<NginxServer> server;
    std::shared_ptr<velamo::Scheduler> scheduler;
    bool engineUp = false;
};

Site& site() {
    static Site s;
    return s;
}

// What the host's frame does for requests: a scheduler pass, the engine's pending tasks (its
// collections among them), then the frame's end.
void frame(float dt) {
    site().scheduler->update(dt);
    se::ScriptEngine::getInstance()->runPendingTasks();
    velamo::PoolManager::getInstance()->getCurrentPool()->clear();
}

// Runs the script sequence; frameInterval 0 pumps without pause, else at that frame rate.
bool runXhr(const std::string& path, int count, size_t bytes, const char* type, std::chrono::microseconds frameInterval) {
    g_done = false;
    g_ok = true;
    const std::string call = "sequence(" + std::string("\"") + site().server->url(path) + "\", " +
                             std::to_string(count) + ", " + std::to_string(bytes) + ", \"" + type + "\");";
    if (!se::ScriptEngine::getInstance()->evalString(call.c_str())) {
        return false;
    }
    auto next = std::chrono::steady_clock::now();
    while (!g_done) {
        if (frameInterval.count() > 0) {
            next += frameInterval;
            std::this_thread::sleep_until(next);
        }
        frame(frameInterval.count() / 1e6f);
    }
    return g_ok;
}

bool runCurl(const std::string& path, int count, const std::string& output = "/dev/null") {
    char config[] = "/tmp/velamo-xhrbench-XXXXXX";
    const int fd = mkstemp(config);
    if (fd < 0) {
        return false;
    }
    close(fd);
    {
        std::ofstream out(config);
        for (int i = 0; i < count; ++i) {
            out << "url = \"" << site().server->url(path) << "\"\noutput = \"" << output << "\"\n";
        }
    }
    const bool ok = velamo_test::runProcess({"curl", "-s", "-f", "--compressed", "-K", config});
    std::remove(config);
    return ok;
}

bool ready(benchmark::State& state) {
    if (!site().server || !site().engineUp) {
        state.SkipWithError("nginx or the script engine did not start");
        return false;
    }
    return true;
}

void BM_CurlLargeBody(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!runCurl("/large.bin", 1)) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(largeSize()) * int64_t(state.iterations()));
}

void BM_CurlLargeBodyToMemory(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string file = "/dev/shm/velamo-xhrbench-" + std::to_string(getpid());
    for (auto _ : state) {
        if (!runCurl("/large.bin", 1, file)) state.SkipWithError("curl failed");
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(largeSize()) * int64_t(state.iterations()));
}

void BM_XhrLargeBody(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!runXhr("/large.bin", 1, largeSize(), "arraybuffer", {})) state.SkipWithError("a request failed");
    }
    state.SetBytesProcessed(int64_t(largeSize()) * int64_t(state.iterations()));
}

void BM_CurlSmallKeepAlive(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!runCurl("/small.txt", smallCount())) state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(int64_t(smallCount()) * int64_t(state.iterations()));
}

void BM_XhrSmallKeepAlive(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!runXhr("/small.txt", smallCount(), 64, "text", {})) state.SkipWithError("a request failed");
    }
    state.SetItemsProcessed(int64_t(smallCount()) * int64_t(state.iterations()));
}

// What frames add: the same small requests with one scheduler pass per 60 Hz frame, per request.
void BM_XhrFrameWait(benchmark::State& state) {
    if (!ready(state)) return;
    double extra = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool paced = runXhr("/small.txt", kFrameWaitRequests, 64, "text", std::chrono::microseconds(16667));
        const auto pacedEnd = std::chrono::steady_clock::now();
        const bool free = runXhr("/small.txt", kFrameWaitRequests, 64, "text", {});
        const auto freeEnd = std::chrono::steady_clock::now();
        if (!paced || !free) state.SkipWithError("a request failed");
        extra += (std::chrono::duration<double, std::milli>(pacedEnd - start) -
                  std::chrono::duration<double, std::milli>(freeEnd - pacedEnd)).count() / kFrameWaitRequests;
    }
    state.counters["frame_wait_ms_per_request"] = extra / double(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    for (auto* bench : {benchmark::RegisterBenchmark("BM_CurlLargeBody", BM_CurlLargeBody),
                        benchmark::RegisterBenchmark("BM_CurlLargeBodyToMemory", BM_CurlLargeBodyToMemory),
                        benchmark::RegisterBenchmark("BM_XhrLargeBody", BM_XhrLargeBody),
                        benchmark::RegisterBenchmark("BM_CurlSmallKeepAlive", BM_CurlSmallKeepAlive),
                        benchmark::RegisterBenchmark("BM_XhrSmallKeepAlive", BM_XhrSmallKeepAlive),
                        benchmark::RegisterBenchmark("BM_XhrFrameWait", BM_XhrFrameWait)}) {
        bench->UseRealTime()->Unit(benchmark::kMillisecond);
        if (g_full) {
            bench->Iterations(1)->Repetitions(5);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    site().scheduler->update(0);
    se::ScriptEngine::destroyInstance();
    velamo::EngineScheduler::detach();
    return 0;
}
