// XMLHttpRequest against libcurl and the curl command line tool, all fetching from the same nginx on
// loopback in the same run, each iteration one pair of the two sides in alternating order. Counters:
// each side's median milliseconds and the median, min and max of the per-pair ratios baseline time
// over XMLHttpRequest's time: a rate, above 1 when XMLHttpRequest is faster.
//  - BM_LargeBody: one large body into an ArrayBuffer in the real program (a bundle timing itself
//    from its send to its onload having read the response; on the real clock as a player runs it,
//    and under --virtual-clock, whose frames run back to back beside the transfer) against a small C
//    program on libcurl that appends the body into one growing buffer, as any client holding the
//    body must (xhr_body_baseline; it times its own transfer, so its process start is left out);
//  - BM_SmallKeepAlive: many small requests one after another over a kept-alive connection, the
//    script side pumped by the bench as fast as the machine goes, against curl with one config;
//  - BM_ProgramParallel: the same small requests as a game makes them, through the real program's
//    frame loop (a --virtual-clock bundle keeping 50 in flight, topped up each frame, timed by the
//    script from its first frame), against `curl --parallel --parallel-max 6`;
//  - BM_XhrFrameWait: what waiting for the next 60 Hz frame adds to each answer.
//
//   xmlhttprequest_bench [--full] [benchmark flags]
//
// --full: a 256 MiB body and 2000 small requests, 5 pairs each (the figures in the notes); without
// it, a quick smoke size (4 MiB, 50 requests).

#include "BenchFlags.h"
#include "BenchPair.h"
#include "BenchProgram.h"
#include "BenchScriptEngine.h"
#include "NginxServer.h"
#include "base/VLAutoreleasePool.h"
#include "base/VLScheduler.h"
#include "network/HttpClient.h"
#include "support/TempDir.h"
#include "velamo/scripting/js-bindings/manual/jsb_xmlhttprequest.h"
#include "base/EngineScheduler.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Writes one url/output pair per request into a curl config file, removed at destruction.
struct CurlConfig {
    CurlConfig(const std::string& url, int count) {
        std::ofstream out(dir.path() + "/curl.config");
        for (int i = 0; i < count; ++i) {
            out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::string path() const { return dir.path() + "/curl.config"; }
    velamo_test::TempDir dir{"velamo-xhrbench"};
};

bool runCurl(const std::string& path, int count, std::vector<std::string> options = {}) {
    const CurlConfig config(site().server->url(path), count);
    std::vector<std::string> args = {"curl", "-s", "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-K", config.path()});
    return velamo_bench::runChild(args, false).ok;
}

// The libcurl program's own figure for its transfer of the whole large body.
bool runLibcurlIntoBuffer(double* transferMs) {
    const auto run = velamo_bench::runChild({VELAMO_XHR_BODY_BASELINE, site().server->url("/large.bin")}, true);
    long long nanoseconds = 0;
    unsigned long long bytes = 0;
    if (!run.ok || std::sscanf(run.out.c_str(), "%lld %llu", &nanoseconds, &bytes) != 2 || bytes != largeSize()) {
        return false;
    }
    *transferMs = double(nanoseconds) / 1e6;
    return true;
}

// A game that makes `total` requests of `url`, keeping `inFlight` of them going by topping up
// from each frame's tick, and prints the milliseconds from its first frame to the last answer.
std::string parallelGame(const std::string& url, int total, int inFlight) {
    return "var url = '" + url + "', total = " + std::to_string(total) + ", most = " + std::to_string(inFlight) +
           ";\n" + R"(
var started = 0, answered = 0, going = 0, failed = false, t0 = 0;
function answer(xhr, ok) {
    going -= 1;
    answered += 1;
    if (!ok || xhr.status !== 200 || xhr.responseText.length !== 64) failed = true;
    if (answered === total) {
        console.log((failed ? 'failed ' : 'elapsed_ms ') + (Date.now() - t0));
        close();
    }
}
function request() {
    var xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.onload = function () { answer(xhr, true); };
    xhr.onerror = function () { answer(xhr, false); };
    xhr.send();
    started += 1;
    going += 1;
}
function gameTick() {
    if (t0 === 0) t0 = Date.now();
    while (going < most && started < total) request();
}
)";
}

// A game that fetches `url` once as an array buffer of `bytes` bytes and prints the milliseconds
// from its send to its onload having the response in hand.
std::string largeBodyGame(const std::string& url, size_t bytes) {
    return "var url = '" + url + "', bytes = " + std::to_string(bytes) + ";\n" + R"(
var sent = false;
function gameTick() {
    if (sent) return;
    sent = true;
    var xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    var t0 = Date.now();
    xhr.onload = function () {
        var ok = xhr.status === 200 && xhr.response.byteLength === bytes;
        console.log((ok ? 'elapsed_ms ' : 'failed ') + (Date.now() - t0));
        close();
    };
    xhr.onerror = function () { console.log('failed 0'); close(); };
    xhr.send();
}
)";
}

// Runs the game in the program, on the real clock as a player runs it or under --virtual-clock.
bool runProgram(const velamo_test::TempDir& game, bool virtualClock, double* transferMs) {
    std::vector<std::string> args = {velamo_bench::programUnderTest(VELAMO_HOST_PROGRAM), "--bundle", game.path() + "/",
                                     "--writable", game.path() + "/writable"};
    if (virtualClock) {
        args.push_back("--virtual-clock");
    }
    const auto run = velamo_bench::runChild(args, true);
    *transferMs = velamo_bench::figureAfter(run.out, "elapsed_ms");
    return run.ok && *transferMs > 0;
}

bool ready(benchmark::State& state) {
    if (!site().server || !site().engineUp) {
        state.SkipWithError("nginx or the script engine did not start");
        return false;
    }
    return true;
}

// Runs `pairs` once per iteration; reports them, or skips on the first failure.
void runPairs(benchmark::State& state, velamo_bench::PairedSides& pairs, const velamo_bench::PairedSides::Side& subject,
              const velamo_bench::PairedSides::Side& baseline) {
    for (auto _ : state) {
        if (!pairs.run(subject, baseline)) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    pairs.report(state);
}

void BM_LargeBody(benchmark::State& state) {
    if (!ready(state)) return;
    velamo_test::TempDir game("velamo-xhrbench-large");
    game.write("src/main.bgp", largeBodyGame(site().server->url("/large.bin"), largeSize()));
    velamo_bench::PairedSides pairs("libcurl_buffer", "program");
    runPairs(state, pairs, runLibcurlIntoBuffer,
             [&game, &state](double* ms) { return runProgram(game, state.range(0) != 0, ms); });
}

void BM_SmallKeepAlive(benchmark::State& state) {
    if (!ready(state)) return;
    velamo_bench::PairedSides pairs("curl", "xhr");
    runPairs(state, pairs, [](double*) { return runCurl("/small.txt", smallCount()); },
             [](double*) { return runXhr("/small.txt", smallCount(), 64, "text", {}); });
}

void BM_ProgramParallel(benchmark::State& state) {
    if (!ready(state)) return;
    velamo_test::TempDir game("velamo-xhrbench-game");
    game.write("src/main.bgp", parallelGame(site().server->url("/small.txt"), smallCount(), 50));
    velamo_bench::PairedSides pairs("curl_parallel", "program");
    runPairs(state, pairs,
             [](double*) { return runCurl("/small.txt", smallCount(), {"--parallel", "--parallel-max", "6"}); },
             [&game](double* ms) { return runProgram(game, true, ms); });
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
    velamo_bench::timePairs({benchmark::RegisterBenchmark("BM_LargeBody", BM_LargeBody)
                                 ->ArgName("virtual_clock")
                                 ->Arg(0)
                                 ->Arg(1),
                             benchmark::RegisterBenchmark("BM_SmallKeepAlive", BM_SmallKeepAlive),
                             benchmark::RegisterBenchmark("BM_ProgramParallel", BM_ProgramParallel),
                             benchmark::RegisterBenchmark("BM_XhrFrameWait", BM_XhrFrameWait)},
                            g_full);
    velamo_bench::runBenchmarks(argc, argv);
    site().scheduler->update(0);
    se::ScriptEngine::destroyInstance();
    velamo::EngineScheduler::detach();
    return 0;
}
