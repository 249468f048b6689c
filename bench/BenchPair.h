#pragma once

#include "BenchStatistics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace velamo_bench {

// Milliseconds `work` took on the wall clock, or its own figure when it measured itself (a
// positive value written to *selfTimedMs, e.g. a child process timing only its transfer);
// negative when it failed.
inline double timeSide(const std::function<bool(double* selfTimedMs)>& work) {
    double selfTimed = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work(&selfTimed);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) {
        return -1;
    }
    return selfTimed > 0 ? selfTimed : elapsed.count();
}

// The two sides of a comparison run in turn, the first side alternating from one pair to the next,
// so that both see the same load. Each pair gives one ratio subject / baseline; the counters are
// "<subject>_ms" and "<baseline>_ms" (medians) and the median, min and max of the ratios.
class PairedSides {
public:
    using Side = std::function<bool(double* selfTimedMs)>;

    PairedSides(std::string subjectName, std::string baselineName)
        : _subjectName(std::move(subjectName)), _baselineName(std::move(baselineName)) {}

    // Runs one pair; false when either side failed.
    bool run(const Side& subject, const Side& baseline) {
        const bool subjectFirst = _subject.size() % 2 == 0;
        const double first = timeSide(subjectFirst ? subject : baseline);
        const double second = first < 0 ? -1 : timeSide(subjectFirst ? baseline : subject);
        if (first < 0 || second < 0) {
            return false;
        }
        _subject.push_back(subjectFirst ? first : second);
        _baseline.push_back(subjectFirst ? second : first);
        _ratios.push_back(_subject.back() / _baseline.back());
        return true;
    }

    void report(benchmark::State& state) const {
        if (_ratios.empty()) {
            return;
        }
        state.counters[_subjectName + "_ms"] = median(_subject);
        state.counters[_baselineName + "_ms"] = median(_baseline);
        state.counters["ratio"] = median(_ratios);
        state.counters["ratio_min"] = *std::min_element(_ratios.begin(), _ratios.end());
        state.counters["ratio_max"] = *std::max_element(_ratios.begin(), _ratios.end());
    }

private:
    std::string _subjectName;
    std::string _baselineName;
    std::vector<double> _subject;
    std::vector<double> _baseline;
    std::vector<double> _ratios;
};

// Pairs per row of a --full run.
constexpr int kFullPairs = 5;

// Sets the paired rows to wall-clock milliseconds and, for a --full run, kFullPairs pairs each.
inline void timePairs(std::initializer_list<benchmark::internal::Benchmark*> benches, bool full) {
    for (auto* bench : benches) {
        bench->UseRealTime()->Unit(benchmark::kMillisecond);
        if (full) {
            bench->Iterations(kFullPairs);
        }
    }
}

// Runs the registered rows as the command line asks.
inline void runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace velamo_bench
