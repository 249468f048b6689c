// The downloader against the curl command line tool (`curl --parallel --parallel-max 32`), both
// fetching the same files from the same nginx on loopback in the same run: many small files and
// one large one, each into a directory on disk (/tmp) and on a tmpfs (/dev/shm). Every iteration
// is one pair of runs in alternating order; counters: downloader_ms, curl_ms and the median, min
// and max of the per-pair ratios downloader / curl.
//
//   downloader_bench [--full] [benchmark flags]
//
// --full: 1000 x 4 KiB and 1 x 1 GiB, 5 pairs each (the figures in the notes); without it, a quick smoke size
// (50 x 4 KiB, 1 x 4 MiB) whose curl side is mostly curl's process start: its ratios only show that
// both sides work.

#include "BenchFlags.h"
#include "BenchPair.h"
#include "LoopbackServers.h"
#include "base/VLScheduler.h"
#include "network/VLDownloader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
// The path is empty when the folder could not be made (a system without a usable /dev/shm).
struct Destination {
    explicit Destination(int64_t kind) : root(kind == 0 ? "/tmp" : "/dev/shm") {
        std::string pattern = root + "/velamo-dlbench-dest-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~Destination() {
        if (!path.empty()) {
            fs::remove_all(path);
        }
    }
    std::string root;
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

// Each iteration is one pair: the downloader and curl, in alternating order, each into a fresh
// destination of the kind the argument names (made and removed outside the timed part).
void runPairs(benchmark::State& state, bool large) {
    if (!site().nginx->running()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    if (Destination probe(state.range(0)); probe.path.empty()) {
        state.SkipWithError(("no folder can be made in " + probe.root).c_str());
        return;
    }
    velamo_bench::PairedSides pairs("downloader", "curl");
    const auto side = [&state, large](bool curl) {
        return [&state, large, curl](double* transferMs) {
            Destination destination(state.range(0));
            const auto list = jobs(large, destination.path);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = curl ? runCurl(list, destination.path) : runDownloader(list);
            *transferMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return ok;
        };
    };
    for (auto _ : state) {
        if (!pairs.run(side(false), side(true))) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    pairs.report(state);
    // At the smoke size curl's side is mostly its own process start (tens of ms against a few for
    // the transfers), so its ratio says little about the downloader: the figures come from --full.
    state.SetLabel(std::string(state.range(0) == 0 ? "disk" : "tmpfs") +
                   (g_full ? "" : ", smoke size: curl's time is mostly its process start"));
}

void BM_SmallFiles(benchmark::State& state) { runPairs(state, false); }
void BM_LargeFile(benchmark::State& state) { runPairs(state, true); }

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    // Argument 0: into a folder on disk; 1: on tmpfs.
    velamo_bench::timePairs({benchmark::RegisterBenchmark("BM_SmallFiles", BM_SmallFiles)->Arg(0)->Arg(1),
                             benchmark::RegisterBenchmark("BM_LargeFile", BM_LargeFile)->Arg(0)->Arg(1)},
                            g_full);
    velamo_bench::runBenchmarks(argc, argv);
    return 0;
}
