// Path resolution through FileUtils against what a user would write instead, in the same run: a
// map from name to full path in front of a loop that joins each search directory with the name and
// stat()s it.
//
// The bundle holds five search directories p0..p4 and the bundle root as the sixth search path, so
// a relative name has six candidates. Cases: a name already in the full-path cache, a name found
// at the 4th candidate with the cache purged before every lookup, and a name found nowhere (six
// misses; what a ".jsc" probe beside a plain script costs). Each iteration times a batch of
// lookups through FileUtils and the same batch through the user's code (the Time column is the
// pair); the counters give the time per lookup of each and the ratio FileUtils / user.

#include "platform/FileUtils.h"
#include "shim/foundation/Bundle.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kLookupsPerIteration = 1000;
constexpr int kSearchDirs = 5;

using Clock = std::chrono::steady_clock;

// A bundle directory under /tmp with the search directories and one file in p3; removed at exit.
class BenchBundle {
public:
    BenchBundle() {
        char pattern[] = "/tmp/velamo_fileutils_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        root_ = made != nullptr ? std::string(made) + "/" : std::string();
        for (int i = 0; i < kSearchDirs; ++i) {
            mkdir(dir(i).c_str(), 0700);
        }
        if (FILE* f = std::fopen((dir(3) + "found.png").c_str(), "wb")) {
            std::fclose(f);
        }
    }
    ~BenchBundle() {
        std::remove((dir(3) + "found.png").c_str());
        for (int i = 0; i < kSearchDirs; ++i) {
            rmdir(dir(i).c_str());
        }
        rmdir(root_.c_str());
    }
    BenchBundle(const BenchBundle&) = delete;
    BenchBundle& operator=(const BenchBundle&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    std::string dir(int i) const { return root_ + "p" + std::to_string(i) + "/"; }

    // The candidate paths of a relative name in search order, up to and including the first hit.
    std::vector<std::string> candidates(const std::string& name) const {
        std::vector<std::string> paths;
        for (int i = 0; i <= kSearchDirs; ++i) {
            paths.push_back((i < kSearchDirs ? dir(i) : root_) + name);
            struct stat st {};
            if (stat(paths.back().c_str(), &st) == 0) {
                break;
            }
        }
        return paths;
    }

private:
    std::string root_;
};

const BenchBundle& bundle() {
    static BenchBundle b;
    return b;
}

velamo::FileUtils* fileUtils() {
    shim::Bundle::setMainBundlePath(bundle().root());
    velamo::FileUtils* fu = velamo::FileUtils::getInstance();
    fu->setPopupNotify(false); // a miss would log one line per lookup
    std::vector<std::string> paths;
    for (int i = 0; i < kSearchDirs; ++i) {
        paths.push_back("p" + std::to_string(i));
    }
    paths.push_back(""); // the bundle root, last
    fu->setSearchPaths(paths);
    return fu;
}

// The baseline: what a user would write, a cache of found paths and a stat() loop behind it.
class UserResolver {
public:
    explicit UserResolver(bool caches) : caches_(caches) {
        for (int i = 0; i < kSearchDirs; ++i) {
            dirs_.push_back(bundle().dir(i));
        }
        dirs_.push_back(bundle().root());
    }

    std::string resolve(const std::string& name) {
        if (caches_) {
            const auto found = cache_.find(name);
            if (found != cache_.end()) {
                return found->second;
            }
        }
        for (const std::string& dir : dirs_) {
            std::string path = dir + name;
            struct stat st {};
            if (stat(path.c_str(), &st) == 0) {
                if (caches_) {
                    cache_.emplace(name, path);
                }
                return path;
            }
        }
        return std::string();
    }

private:
    bool caches_;
    std::vector<std::string> dirs_;
    std::unordered_map<std::string, std::string> cache_;
};

// stat() over the candidates until the first one that exists.
bool statLoop(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            return true;
        }
    }
    return false;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void resolve(benchmark::State& state, const std::string& name, bool purgeEachTime) {
    if (!bundle().ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    velamo::FileUtils* fu = fileUtils();
    const std::vector<std::string> candidates = bundle().candidates(name);
    const bool exists = statLoop(candidates);
    if (fu->fullPathForFilename(name).empty() == exists) {
        state.SkipWithError("FileUtils and stat disagree");
        return;
    }
    UserResolver user(!purgeEachTime);
    if (user.resolve(name).empty() == exists) {
        state.SkipWithError("FileUtils and the user's loop disagree");
        return;
    }
    double fileUtilsSeconds = 0;
    double userSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kLookupsPerIteration; ++i) {
            if (purgeEachTime) {
                fu->purgeCachedEntries();
            }
            benchmark::DoNotOptimize(fu->fullPathForFilename(name));
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kLookupsPerIteration; ++i) {
            benchmark::DoNotOptimize(user.resolve(name));
        }
        const Clock::time_point end = Clock::now();
        fileUtilsSeconds += seconds(middle - start);
        userSeconds += seconds(end - middle);
    }
    const double lookups = double(state.iterations()) * kLookupsPerIteration;
    state.counters["candidates"] = double(candidates.size());
    state.counters["fileutils_ns"] = fileUtilsSeconds / lookups * 1e9;
    state.counters["user_ns"] = userSeconds / lookups * 1e9;
    state.counters["ratio"] = userSeconds > 0 ? fileUtilsSeconds / userSeconds : 0;
}

void BM_CacheHit(benchmark::State& state) { resolve(state, "found.png", false); }
void BM_HitOnFourthCandidate(benchmark::State& state) { resolve(state, "found.png", true); }
void BM_MissOverSixCandidates(benchmark::State& state) { resolve(state, "missing.jsc", false); }

BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitOnFourthCandidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissOverSixCandidates)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
