// The downloader against the curl command line tool (`curl --parallel --parallel-max 32`), both
// fetching the same files from the same nginx on loopback in the same run: many small files and
// one large one, each into a directory on disk (/tmp) and on a tmpfs (/dev/shm).
//
//   downloader_bench [--full] [benchmark flags]
//
// --full: 1000 x 4 KiB and 1 x 1 GiB (the figures in the notes); without it, a quick smoke size
// (50 x 4 KiB, 1 x 4 MiB).

#include "BenchFlags.h"
#include "LoopbackServers.h"
#include "base/VLScheduler.h"
#include "network/VLDownloader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velamo_test::NginxServer;

bool g_full = false;
size_t smallCount() { return g_full ? 1000 : 50; }
uint64_t largeSize() { return g_full ? (uint64_t(1) << 30) : (uint64_t(4) << 20); }

// The served files, made once per process.
struct Site {
    Site() {
        fs::create_directories(root + "/small");
        const std::string block(4096, 'v');
        for (size_t i = 0; i < smallCount(); ++i) {
            std::ofstream(root + "/small/" + std::to_string(i)) << block;
        }
        std::ofstream large(root + "/large.bin", std::ios::binary);
        const std::string chunk(1 << 20, 'L');
        for (uint64_t done = 0; done < largeSize(); done += chunk.size()) {
            large.write(chunk.data(), std::streamsize(chunk.size()));
        }
        large.close();
        nginx = std::make_unique<NginxServer>(root, 1 << 20);
    }
    ~Site() { fs::remove_all(root); }

    std::string root = [] {
        char pattern[] = "/tmp/velamo-dlbench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    std::unique_ptr<NginxServer> nginx;
};

Site& site() {
    static Site s;
    return s;
}

// A fresh destination directory on disk (0) or on tmpfs (1), removed afterwards.
struct Destination {
    explicit Destination(int64_t kind) {
        std::string pattern = std::string(kind == 0 ? "/tmp" : "/dev/shm") + "/velamo-dlbench-dest-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~Destination() { fs::remove_all(path); }
    std::string path;
};

std::vector<std::pair<std::string, std::string>> jobs(bool large, const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> list;
    if (large) {
        list.emplace_back(site().nginx->url("/large.bin"), dir + "/large.bin");
    } else {
        for (size_t i = 0; i < smallCount(); ++i) {
            list.emplace_back(site().nginx->url("/small/" + std::to_string(i)), dir + "/" + std::to_string(i));
        }
    }
    return list;
}

bool runCurl(const std::vector<std::pair<std::string, std::string>>& list, const std::string& dir) {
    const std::string config = dir + "/curl.config";
    {
        std::ofstream out(config);
        for (const auto& job : list) {
            out << "url = \"" << job.first << "\"\noutput = \"" << job.second << "\"\n";
        }
    }
    return velamo_test::runProcess(
        {"curl", "-s", "--no-progress-meter", "-f", "--parallel", "--parallel-max", "32", "-K", config});
}

bool runDownloader(const std::vector<std::pair<std::string, std::string>>& list) {
    auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::network::Downloader downloader(velamo::network::DownloaderHints{32, 45, ".tmp"},
                                           velamo::Scheduler::mainQueueOf(scheduler, velamo::Scheduler::PostedWork::Native));
    size_t done = 0;
    bool ok = true;
    downloader.onFileTaskSuccess = [&](const velamo::network::DownloadTask&) { ++done; };
    downloader.onTaskError = [&](const velamo::network::DownloadTask&, int, int, const std::string&) {
        ++done;
        ok = false;
    };
    for (const auto& job : list) {
        downloader.createDownloadFileTask(job.first, job.second, "");
    }
    // The main loop's part: deliver the reports as they come.
    while (done < list.size()) {
        scheduler->update(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ok;
}

// Mean seconds per run of the curl baseline, by (large, destination kind), for the ratio counter.
std::map<std::pair<bool, int64_t>, double> g_curlSeconds;

void runEach(benchmark::State& state, bool large, bool curl) {
    if (!site().nginx->running()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto destination = std::make_unique<Destination>(state.range(0));
        const auto list = jobs(large, destination->path);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = curl ? runCurl(list, destination->path) : runDownloader(list);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        destination.reset();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    const double bytes = large ? double(largeSize()) : double(smallCount()) * 4096;
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.SetLabel(state.range(0) == 0 ? "disk" : "tmpfs");
    const double mean = seconds / double(state.iterations());
    const auto key = std::make_pair(large, state.range(0));
    if (curl) {
        g_curlSeconds[key] = mean;
    } else if (g_curlSeconds.count(key) != 0) {
        // Wall time of the downloader over the curl command line tool's, in this run.
        state.counters["vs_curl"] = mean / g_curlSeconds[key];
    }
}

void BM_CurlSmallFiles(benchmark::State& state) { runEach(state, false, true); }
void BM_DownloaderSmallFiles(benchmark::State& state) { runEach(state, false, false); }
void BM_CurlLargeFile(benchmark::State& state) { runEach(state, true, true); }
void BM_DownloaderLargeFile(benchmark::State& state) { runEach(state, true, false); }

void configure(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    if (g_full) {
        b->Iterations(1)->Repetitions(5);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    for (auto* bench : {benchmark::RegisterBenchmark("BM_CurlSmallFiles", BM_CurlSmallFiles),
                        benchmark::RegisterBenchmark("BM_DownloaderSmallFiles", BM_DownloaderSmallFiles),
                        benchmark::RegisterBenchmark("BM_CurlLargeFile", BM_CurlLargeFile),
                        benchmark::RegisterBenchmark("BM_DownloaderLargeFile", BM_DownloaderLargeFile)}) {
        configure(bench);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
