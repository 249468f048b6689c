// Text labels redrawn once per frame, as a script label redraws its canvas: set the font, set the
// fill colour, clear, fillText, and deliver a copy of the bitmap as un-premultiplied RGBA bytes.
//  - canvas: velamo::CanvasRenderingContext2D, one per label, with a buffer callback.
//  - script: the same through the script class jsb.CanvasRenderingContext2D in V8, the bitmap
//    arriving in a script function as a new Uint8Array (a second copy, as the binding makes it).
//  - direct: the same drawing and copy written straight on Cairo and Pango (a surface, a layout
//    and a font description kept per label, the copy made by the canvas's conversion,
//    shim::copyToRGBA).
// BM_Labels and BM_ScriptLabels, arguments N/changes: N labels of 512 × 128 pixels per frame; with
// changes 1 every label switches between two fonts each frame, with 0 it keeps its font. Every
// iteration is one frame of each side, in turn, so both see the same machine. Counters: the median
// milliseconds per frame of each side, "ratio", the median of the per-frame ratios of the canvas
// (or script) side over direct, "mean_ratio", the ratio of the mean frame times, and the number of
// V8 collections (all, full) during the timed frames: run long enough for them to show in
// mean_ratio, e.g. --benchmark_min_time=3.
#include "BenchMemory.h"
#include "BenchScriptEngine.h"
#include "BenchStatistics.h"
#include "base/VLData.h"
#include "platform/CanvasRenderingContext2D.h"
#include "shim/coregraphics/PixelConversion.h"
#include "velamo/scripting/js-bindings/auto/jsb_canvas_auto.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/RecyclingAllocator.h"
#include "velamo/scripting/js-bindings/manual/jsb_canvas_context2d.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>
#include <v8-callbacks.h>
#include <v8-isolate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 128;
constexpr double kTextX = 10.0;
constexpr double kBaseline = 90.0;
// One colour with an edge of translucent pixels around every glyph.
constexpr double kRed = 1.0;
constexpr double kGreen = 0.8;
constexpr double kBlue = 0.2;
constexpr const char* kFillStyle = "rgb(255, 204, 51)";

struct FontChoice {
    const char* canvasFont;
    const char* family;
    bool bold;
    double size;
};
const FontChoice kFonts[] = {
    {"bold 36px Arial", "Liberation Sans", true, 36.0},
    {"30px DejaVuSans", "DejaVu Sans", false, 30.0},
};

const FontChoice& fontOf(int label, long frame, bool changes) {
    return kFonts[(label + (changes ? frame : 0)) % 2];
}

std::string textOf(int label, long frame) {
    return "Score " + std::to_string(label * 7919 + frame * 13) + " / Level " + std::to_string(label);
}

// ---- the canvas ---------------------------------------------------------------------------------

class CanvasLabels {
public:
    explicit CanvasLabels(int count) {
        for (int i = 0; i < count; ++i) {
            auto canvas = std::make_unique<velamo::CanvasRenderingContext2D>(kWidth, kHeight);
            // A receiver that keeps the bytes natively: one converted copy, as a script receives.
            canvas->setCanvasBufferUpdatedCallback([this](const velamo::CanvasRenderingContext2D::Bitmap& bitmap) {
                const velamo::Data data = bitmap.toData();
                benchmark::DoNotOptimize(data.getBytes());
                _delivered += data.getSize();
            });
            _canvases.push_back(std::move(canvas));
        }
    }

    bool frame(long number, bool changes) {
        _delivered = 0;
        for (size_t i = 0; i < _canvases.size(); ++i) {
            velamo::CanvasRenderingContext2D& canvas = *_canvases[i];
            canvas.set_font(fontOf(int(i), number, changes).canvasFont);
            canvas.set_fillStyle(kFillStyle);
            canvas.clearRect(0, 0, kWidth, kHeight);
            canvas.fillText(textOf(int(i), number), float(kTextX), float(kBaseline));
        }
        // The first frame also delivers each new blank bitmap.
        return _delivered >= int64_t(_canvases.size()) * kWidth * kHeight * 4;
    }

private:
    std::vector<std::unique_ptr<velamo::CanvasRenderingContext2D>> _canvases;
    int64_t _delivered = 0;
};

// ---- the same on Cairo and Pango ----------------------------------------------------------------

class PangoText {
public:
    PangoText() : _fontMap(pango_cairo_font_map_new()), _context(pango_font_map_create_context(_fontMap)) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(_context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(_context, FALSE);
    }
    ~PangoText() {
        g_object_unref(_context);
        g_object_unref(_fontMap);
    }
    PangoText(const PangoText&) = delete;
    PangoText& operator=(const PangoText&) = delete;

    PangoContext* context() const { return _context; }

private:
    PangoFontMap* _fontMap;
    PangoContext* _context;
};

class DirectLabel {
public:
    explicit DirectLabel(PangoContext* context)
        : _pixels(size_t(kWidth) * kHeight * 4),
          _surface(cairo_image_surface_create_for_data(_pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight,
                                                       kWidth * 4)),
          _cr(cairo_create(_surface)), _layout(pango_layout_new(context)) {}
    ~DirectLabel() {
        if (_font != nullptr) {
            pango_font_description_free(_font);
        }
        g_object_unref(_layout);
        cairo_destroy(_cr);
        cairo_surface_destroy(_surface);
    }
    DirectLabel(const DirectLabel&) = delete;
    DirectLabel& operator=(const DirectLabel&) = delete;

    void setFont(const FontChoice& choice) {
        if (_choice == &choice) {
            return;
        }
        _choice = &choice;
        if (_font != nullptr) {
            pango_font_description_free(_font);
        }
        _font = pango_font_description_new();
        pango_font_description_set_family(_font, choice.family);
        pango_font_description_set_weight(_font, choice.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(_font, choice.size * PANGO_SCALE);
        pango_layout_set_font_description(_layout, _font);
    }

    void draw(const std::string& text) {
        cairo_set_source_rgba(_cr, kRed, kGreen, kBlue, 1.0);
        cairo_surface_flush(_surface);
        std::memset(_pixels.data(), 0, _pixels.size());
        cairo_surface_mark_dirty(_surface);
        pango_layout_set_text(_layout, text.data(), int(text.size()));
        const double ascent = double(pango_layout_get_baseline(_layout)) / PANGO_SCALE;
        cairo_move_to(_cr, kTextX, kBaseline - ascent);
        pango_cairo_show_layout(_cr, _layout);
        cairo_surface_flush(_surface);
    }

    // Straight R, G, B, A bytes through the canvas's own conversion, so only the binding differs.
    int64_t deliverCopy() const {
        auto* out = static_cast<unsigned char*>(std::malloc(_pixels.size()));
        if (out == nullptr) {
            return 0;
        }
        shim::copyToRGBA(_pixels.data(), _pixels.size(), out, true);
        benchmark::DoNotOptimize(out);
        std::free(out);
        return int64_t(_pixels.size());
    }

private:
    std::vector<unsigned char> _pixels;
    cairo_surface_t* _surface;
    cairo_t* _cr;
    PangoLayout* _layout;
    PangoFontDescription* _font = nullptr;
    const FontChoice* _choice = nullptr;
};

class DirectLabels {
public:
    explicit DirectLabels(int count) {
        for (int i = 0; i < count; ++i) {
            _labels.push_back(std::make_unique<DirectLabel>(_text.context()));
        }
    }

    bool frame(long number, bool changes) {
        int64_t delivered = 0;
        for (size_t i = 0; i < _labels.size(); ++i) {
            DirectLabel& label = *_labels[i];
            label.setFont(fontOf(int(i), number, changes));
            label.draw(textOf(int(i), number));
            delivered += label.deliverCopy();
        }
        return delivered == int64_t(_labels.size()) * kWidth * kHeight * 4;
    }

private:
    PangoText _text;
    std::vector<std::unique_ptr<DirectLabel>> _labels;
};

// ---- the script class ----------------------------------------------------------------------------

// The fonts and texts of fontOf and textOf; frame() answers the bytes delivered.
constexpr const char* kLabelScript = R"js(
// As a game provides it: keeps each bitmap callback reachable through its canvas.
jsb.registerNativeRef = function (owner, child) {
    (owner.__nativeRefs = owner.__nativeRefs || []).push(child);
};
var __labels = [];
var __delivered = 0;
var __fonts = ["bold 36px Arial", "30px DejaVuSans"];
function makeLabels(count) {
    __labels = [];
    for (var i = 0; i < count; ++i) {
        var ctx = new jsb.CanvasRenderingContext2D(512, 128);
        ctx._setCanvasBufferUpdatedCallback(function (data) { __delivered += data.length; });
        __labels.push(ctx);
    }
}
function frame(number, changes) {
    __delivered = 0;
    for (var i = 0; i < __labels.length; ++i) {
        var ctx = __labels[i];
        ctx.font = __fonts[(i + (changes ? number : 0)) % 2];
        ctx.fillStyle = "rgb(255, 204, 51)";
        ctx.clearRect(0, 0, 512, 128);
        ctx.fillText("Score " + (i * 7919 + number * 13) + " / Level " + i, 10, 90);
    }
    return __delivered;
})js";

bool register_canvas_classes(se::Object*) {
    return js_register_engine_CanvasGradient(__jsbObj) && js_register_engine_CanvasRenderingContext2D(__jsbObj);
}

bool g_scriptEngineRunning = false;

bool startScriptEngine() {
    if (!startBenchScriptEngine({jsb_register_global_variables, register_canvas_classes, register_canvas_context2d})) {
        return false;
    }
    se::AutoHandleScope scope;
    return se::ScriptEngine::getInstance()->evalString(kLabelScript);
}

void stopScriptEngine() {
    se::ScriptEngine::getInstance()->cleanup();
    se::ScriptEngine::destroyInstance();
}

class ScriptLabels {
public:
    explicit ScriptLabels(int count) : _count(count) {
        se::AutoHandleScope scope;
        const std::string call = "makeLabels(" + std::to_string(count) + ");";
        se::Value frame;
        _ready = se::ScriptEngine::getInstance()->evalString(call.c_str()) &&
                 se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("frame", &frame) && frame.isObject() &&
                 frame.toObject()->isFunction();
        if (_ready) {
            // Kept (rooted) and called each frame, as the program keeps and calls the game's tick.
            _frame.setObject(frame.toObject(), true);
        }
    }
    ~ScriptLabels() {
        se::AutoHandleScope scope;
        se::ScriptEngine::getInstance()->evalString("makeLabels(0);");
        se::ScriptEngine::getInstance()->garbageCollect();
    }
    ScriptLabels(const ScriptLabels&) = delete;
    ScriptLabels& operator=(const ScriptLabels&) = delete;

    bool frame(long number, bool changes) {
        se::AutoHandleScope scope;
        se::ValueArray args{se::Value(double(number)), se::Value(changes)};
        se::Value delivered;
        if (!_ready || !_frame.toObject()->call(args, nullptr, &delivered)) {
            return false;
        }
        return delivered.isNumber() && delivered.toNumber() >= double(_count) * kWidth * kHeight * 4;
    }

private:
    int _count;
    bool _ready = false;
    se::Value _frame;
};

// ---- timing -------------------------------------------------------------------------------------

// Counts V8's collections while it lives (none when no isolate is entered), so that a figure shows
// whether its run was long enough to include them.
class CollectionCounter {
public:
    CollectionCounter() : _isolate(v8::Isolate::TryGetCurrent()) {
        if (_isolate != nullptr) {
            _isolate->AddGCEpilogueCallback(onCollection, this);
        }
    }
    ~CollectionCounter() {
        if (_isolate != nullptr) {
            _isolate->RemoveGCEpilogueCallback(onCollection, this);
        }
    }
    CollectionCounter(const CollectionCounter&) = delete;
    CollectionCounter& operator=(const CollectionCounter&) = delete;

    int all() const { return _all; }
    int full() const { return _full; }

private:
    static void onCollection(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags, void* data) {
        auto* counter = static_cast<CollectionCounter*>(data);
        ++counter->_all;
        if (type == v8::kGCTypeMarkSweepCompact) {
            ++counter->_full;
        }
    }

    v8::Isolate* _isolate;
    int _all = 0;
    int _full = 0;
};

using Clock = std::chrono::steady_clock;

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) {
        sum += value;
    }
    return values.empty() ? 0 : sum / double(values.size());
}

double timed(const std::function<bool()>& run, bool* ok) {
    const Clock::time_point start = Clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Labels>
void timeAgainstDirect(benchmark::State& state, const char* name) {
    const int count = int(state.range(0));
    const bool changes = state.range(1) != 0;
    Labels labels(count);
    DirectLabels direct(count);
    std::vector<double> labelsMs;
    std::vector<double> directMs;
    std::vector<double> ratios;
    long number = 0;
    bool ok = true;
    // Warm both: font caches, the first blank deliveries.
    ok = labels.frame(number, changes) && direct.frame(number, changes);
    const CollectionCounter collections;
    for (auto _ : state) {
        ++number;
        double labelsTime = 0;
        double directTime = 0;
        if (number % 2 == 0) {
            labelsTime = timed([&]() { return labels.frame(number, changes); }, &ok);
            directTime = timed([&]() { return direct.frame(number, changes); }, &ok);
        } else {
            directTime = timed([&]() { return direct.frame(number, changes); }, &ok);
            labelsTime = timed([&]() { return labels.frame(number, changes); }, &ok);
        }
        if (!ok) {
            state.SkipWithError("a frame delivered less than every label's bitmap");
            return;
        }
        labelsMs.push_back(labelsTime);
        directMs.push_back(directTime);
        ratios.push_back(labelsTime / directTime);
    }
    state.counters[std::string(name) + "_ms"] = median(labelsMs);
    state.counters["direct_ms"] = median(directMs);
    state.counters["ratio"] = median(ratios);
    // Garbage collection comes in bursts the medians leave out.
    state.counters["mean_ratio"] = mean(labelsMs) / mean(directMs);
    state.counters["collections"] = collections.all();
    state.counters["full_collections"] = collections.full();
}

void BM_Labels(benchmark::State& state) {
    timeAgainstDirect<CanvasLabels>(state, "canvas");
}

void BM_ScriptLabels(benchmark::State& state) {
    if (!g_scriptEngineRunning) {
        state.SkipWithError("the script engine did not start");
        return;
    }
    timeAgainstDirect<ScriptLabels>(state, "script");
}

// Memory, not time: N script labels are made and drawn once (each delivering its bitmap), then
// dropped and collected, a few times over. Counters: RSS in MiB before any label ("cold"), before
// the first N were made (after one label loaded the fonts), with the labels alive and after each
// collection (medians), and "held", what stays over "before" as a share of it.
void BM_ScriptLabelMemory(benchmark::State& state) {
    if (!g_scriptEngineRunning) {
        state.SkipWithError("the script engine did not start");
        return;
    }
    const int count = int(state.range(0));
    se::AutoHandleScope scope;
    se::ScriptEngine::getInstance()->garbageCollect();
    const double cold = residentMiB();
    // One label first, so the fonts and glyph caches every later label shares are loaded.
    {
        ScriptLabels warm(1);
        warm.frame(0, false);
    }
    const double before = residentMiB();
    std::vector<double> made, after;
    for (auto _ : state) {
        {
            ScriptLabels labels(count);
            if (!labels.frame(0, false)) {
                state.SkipWithError("a label did not deliver its bitmap");
                return;
            }
            made.push_back(residentMiB());
        } // dropped and collected
        after.push_back(residentMiB());
    }
    // A quiet game after its labels went: frames keep coming, nothing is made, no full collection
    // runs; the engine's per-frame work gives idle memory back on its own after a few seconds.
    const auto idleUntil = std::chrono::steady_clock::now() + se::internal::RecyclingAllocator::kDefaultIdleTime +
                           std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < idleUntil) {
        se::ScriptEngine::getInstance()->runPendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const double idle = residentMiB();
    state.counters["cold_mib"] = cold;
    state.counters["before_mib"] = before;
    state.counters["made_mib"] = median(made);
    state.counters["after_mib"] = median(after);
    state.counters["held"] = (median(after) - before) / before;
    state.counters["idle_mib"] = idle;
    state.counters["held_once_idle"] = (idle - before) / before;
}

BENCHMARK(BM_ScriptLabelMemory)->ArgName("labels")->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labels)->ArgNames({"labels", "changes"})->Args({1, 0})->Args({16, 0})->Args({16, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLabels)->ArgNames({"labels", "changes"})->Args({1, 0})->Args({16, 0})->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    g_scriptEngineRunning = startScriptEngine();
    if (!g_scriptEngineRunning) {
        std::fprintf(stderr, "canvas_labels_bench: the script engine could not start\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopScriptEngine();
    return 0;
}
