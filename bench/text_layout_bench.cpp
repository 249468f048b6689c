// Laying out one long line of words, as measureText and fillText do, against Pango laying out the
// same text without the attributes that keep kerning from reaching across spaces.
//  - line: shim::TextLine, whose size() lays the text out.
//  - pango: a PangoLayout in the same context and font, no attributes, its logical extents.
// BM_LongLine, argument N: N words of "ab " in 16px Liberation Sans. Every iteration lays out the
// text once on each side, in turn. Counters: the median milliseconds of each side and "ratio", the
// median of the per-iteration ratios line / pango. Each run of spaces is an item of its own, so the
// line costs a few times the plain layout; what matters is that the ratio does not grow with N as
// it did while the attributes were compared with one another (8x at 1k words, 45x at 10k, 200x at
// 40k, in a smoke run).
#include "BenchStatistics.h"
#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextEngine.h"
#include "shim/coregraphics/TextLine.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double pangoWidth(const std::string& text, const shim::Font& font) {
    PangoLayout* layout = pango_layout_new(shim::TextEngine::instance().context());
    pango_layout_set_font_description(layout, font.description());
    pango_layout_set_text(layout, text.data(), int(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return double(logical.width) / PANGO_SCALE;
}

void BM_LongLine(benchmark::State& state) {
    const std::optional<shim::Font> font = shim::Font::named("LiberationSans", 16.0);
    if (!font) {
        state.SkipWithError("Liberation Sans is not installed");
        return;
    }
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text += "ab ";
    }
    std::vector<double> line;
    std::vector<double> pango;
    std::vector<double> ratios;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(shim::TextLine(text, *font).size());
        line.push_back(millisecondsSince(start));
        start = Clock::now();
        benchmark::DoNotOptimize(pangoWidth(text, *font));
        pango.push_back(millisecondsSince(start));
        ratios.push_back(line.back() / pango.back());
    }
    state.counters["line_ms"] = median(line);
    state.counters["pango_ms"] = median(pango);
    state.counters["ratio"] = median(ratios);
}

BENCHMARK(BM_LongLine)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
