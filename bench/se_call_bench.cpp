// A native call from script through the `se` binding wrappers against a raw V8 function callback
// doing the same native work, in the same isolate with the engine's own V8 flags.
//
// Each case is a script loop of kCallsPerIteration method calls on an instance of a native class
// (the binding shape of the generated classes); the raw baseline is an instance of a plain V8
// function template with one internal field. Every benchmark iteration times the raw loop, the se
// loop and the empty loop; the counters give the time per call of each and the ratio se / raw
// (with and without the empty loop's share), which is printed again as a summary at the end.

#include "BenchScriptEngine.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <benchmark/benchmark.h>
#include <v8-context.h>
#include <v8-external.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>
#include <v8-typed-array.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCallsPerIteration = 1000;

const char* const kCases[] = {"no_args", "numbers", "string", "typed_array"};

// What every native method touches, so neither path can be optimised away.
struct BenchNative {
    uint64_t calls = 0;
    double sum = 0;
    uint64_t bytes = 0;
};

double sumBytes(const uint8_t* data, size_t length) {
    uint32_t total = 0;
    for (size_t i = 0; i < length; ++i) {
        total += data[i];
    }
    return total;
}

// ---- through se: a class registered the way generated bindings register theirs ----------------

se::Class* g_jsb_bench_Bench_class = nullptr;
BenchNative* g_benchNative = nullptr;

BenchNative* benchThis(se::State& s) { return static_cast<BenchNative*>(s.nativeThisObject()); }

bool js_bench_Bench_nop(se::State& s) {
    BenchNative* native = benchThis(s);
    if (native == nullptr) {
        return false;
    }
    ++native->calls;
    return true;
}
SE_FUNC_ENTRY(js_bench_Bench_nop)

bool js_bench_Bench_add3(se::State& s) {
    BenchNative* native = benchThis(s);
    const se::ValueArray& args = s.args();
    if (native == nullptr || args.size() != 3) {
        return false;
    }
    double a = 0, b = 0, c = 0;
    if (!seval_to_double(args[0], &a) || !seval_to_double(args[1], &b) || !seval_to_double(args[2], &c)) {
        return false;
    }
    native->sum += a + b + c;
    s.rval().setNumber(a + b + c);
    return true;
}
SE_FUNC_ENTRY(js_bench_Bench_add3)

bool js_bench_Bench_byteLength(se::State& s) {
    BenchNative* native = benchThis(s);
    const se::ValueArray& args = s.args();
    if (native == nullptr || args.size() != 1) {
        return false;
    }
    std::string text;
    if (!seval_to_std_string(args[0], &text)) {
        return false;
    }
    native->bytes += text.size();
    s.rval().setUint32(static_cast<uint32_t>(text.size()));
    return true;
}
SE_FUNC_ENTRY(js_bench_Bench_byteLength)

bool js_bench_Bench_sumBytes(se::State& s) {
    BenchNative* native = benchThis(s);
    const se::ValueArray& args = s.args();
    if (native == nullptr || args.size() != 1 || !args[0].isObject() || !args[0].toObject()->isTypedArray()) {
        return false;
    }
    uint8_t* data = nullptr;
    size_t length = 0;
    args[0].toObject()->getTypedArrayData(&data, &length);
    const double total = sumBytes(data, length);
    native->sum += total;
    s.rval().setNumber(total);
    return true;
}
SE_FUNC_ENTRY(js_bench_Bench_sumBytes)

bool js_bench_Bench_finalize(se::State&) { return true; }
SE_FINALIZE_ENTRY(js_bench_Bench_finalize)

// Binds the one shared native object: the bench measures calls, not construction.
bool js_bench_Bench_constructor(se::State& s) { return s.thisObject()->setPrivateData(g_benchNative); }
SE_CTOR_ENTRY(js_bench_Bench_constructor, g_jsb_bench_Bench_class, js_bench_Bench_finalize)

bool js_register_bench_Bench(se::Object* global) {
    se::Class* cls = se::Class::create("Bench", global, nullptr, js_bench_Bench_constructorRegistry);
    cls->defineFunction("nop", js_bench_Bench_nopRegistry);
    cls->defineFunction("add3", js_bench_Bench_add3Registry);
    cls->defineFunction("byteLength", js_bench_Bench_byteLengthRegistry);
    cls->defineFunction("sumBytes", js_bench_Bench_sumBytesRegistry);
    cls->defineFinalizeFunction(js_bench_Bench_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<BenchNative>(cls);
    g_jsb_bench_Bench_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- raw V8: the same methods as plain function callbacks ---------------------------------------

BenchNative* rawThis(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Local<v8::Object> self = info.This();
    if (self->InternalFieldCount() < 1) {
        return nullptr;
    }
    return static_cast<BenchNative*>(self->GetAlignedPointerFromInternalField(0));
}

void rawNop(const v8::FunctionCallbackInfo<v8::Value>& info) {
    BenchNative* native = rawThis(info);
    if (native != nullptr) {
        ++native->calls;
    }
}

void rawAdd3(const v8::FunctionCallbackInfo<v8::Value>& info) {
    BenchNative* native = rawThis(info);
    if (native == nullptr || info.Length() != 3 || !info[0]->IsNumber() || !info[1]->IsNumber() ||
        !info[2]->IsNumber()) {
        return;
    }
    const double total =
        info[0].As<v8::Number>()->Value() + info[1].As<v8::Number>()->Value() + info[2].As<v8::Number>()->Value();
    native->sum += total;
    info.GetReturnValue().Set(total);
}

void rawByteLength(const v8::FunctionCallbackInfo<v8::Value>& info) {
    BenchNative* native = rawThis(info);
    if (native == nullptr || info.Length() != 1 || !info[0]->IsString()) {
        return;
    }
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::String> str = info[0].As<v8::String>();
    std::string text(static_cast<size_t>(str->Utf8Length(isolate)), '\0');
    str->WriteUtf8(isolate, text.data(), static_cast<int>(text.size()), nullptr, v8::String::NO_NULL_TERMINATION);
    native->bytes += text.size();
    info.GetReturnValue().Set(static_cast<uint32_t>(text.size()));
}

void rawSumBytes(const v8::FunctionCallbackInfo<v8::Value>& info) {
    BenchNative* native = rawThis(info);
    if (native == nullptr || info.Length() != 1 || !info[0]->IsTypedArray()) {
        return;
    }
    v8::Local<v8::TypedArray> view = info[0].As<v8::TypedArray>();
    const auto* data = static_cast<const uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    const double total = sumBytes(data, view->ByteLength());
    native->sum += total;
    info.GetReturnValue().Set(total);
}

// An instance of a raw class with the four methods on its prototype, bound to the native object.
v8::Local<v8::Object> makeRawInstance(v8::Isolate* isolate, v8::Local<v8::Context> context, BenchNative* native) {
    v8::Local<v8::FunctionTemplate> cls = v8::FunctionTemplate::New(isolate);
    cls->InstanceTemplate()->SetInternalFieldCount(1);
    const struct {
        const char* name;
        v8::FunctionCallback callback;
    } methods[] = {{"nop", rawNop}, {"add3", rawAdd3}, {"byteLength", rawByteLength}, {"sumBytes", rawSumBytes}};
    for (const auto& m : methods) {
        cls->PrototypeTemplate()->Set(isolate, m.name, v8::FunctionTemplate::New(isolate, m.callback));
    }
    v8::Local<v8::Object> obj = cls->GetFunction(context).ToLocalChecked()->NewInstance(context).ToLocalChecked();
    obj->SetAlignedPointerInInternalField(0, native);
    return obj;
}

// ---- the script side ------------------------------------------------------------------------

// One loop per case, identical for both paths; "loop" is the empty loop alone.
const char* const kDriverSource = R"JS(
(function () {
    var text = "textures/atlas/hero_walk_01.png";
    var bytes = new Uint8Array(64);
    for (var k = 0; k < bytes.length; k++) bytes[k] = k;
    return {
        loop: function (o, n) { for (var i = 0; i < n; i++) {} },
        no_args: function (o, n) { for (var i = 0; i < n; i++) o.nop(); },
        numbers: function (o, n) { for (var i = 0; i < n; i++) o.add3(i, 2.5, -1); },
        string: function (o, n) { for (var i = 0; i < n; i++) o.byteLength(text); },
        typed_array: function (o, n) { for (var i = 0; i < n; i++) o.sumBytes(bytes); },
    };
})()
)JS";

struct Fixture {
    v8::Global<v8::Object> drivers;
    v8::Global<v8::Object> seInstance;
    v8::Global<v8::Object> rawInstance;
};

Fixture* g_fixture = nullptr;

v8::Local<v8::Object> evalObject(const char* source) {
    se::Value result;
    se::ScriptEngine::getInstance()->evalString(source, -1, &result, "se_call_bench.js");
    return result.isObject() ? result.toObject()->_getJSObject() : v8::Local<v8::Object>();
}

bool setUpFixture(Fixture* fixture) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = se::ScriptEngine::getInstance()->_getContext();
    v8::Local<v8::Object> drivers = evalObject(kDriverSource);
    v8::Local<v8::Object> seInstance = evalObject("new Bench()");
    if (drivers.IsEmpty() || seInstance.IsEmpty()) {
        return false;
    }
    fixture->drivers.Reset(isolate, drivers);
    fixture->seInstance.Reset(isolate, seInstance);
    fixture->rawInstance.Reset(isolate, makeRawInstance(isolate, context, g_benchNative));
    return true;
}

// CPU time of this thread: time the machine gives to other processes is not counted.
double threadCpuNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One script loop of one case on one receiver.
class TimedLoop {
public:
    TimedLoop(v8::Isolate* isolate, v8::Local<v8::Context> context, const char* caseName, v8::Local<v8::Object> self)
        : _isolate(isolate), _context(context), _self(self) {
        v8::Local<v8::Value> fn;
        if (g_fixture->drivers.Get(isolate)
                ->Get(context, v8::String::NewFromUtf8(isolate, caseName).ToLocalChecked())
                .ToLocal(&fn) &&
            fn->IsFunction()) {
            _driver = fn.As<v8::Function>();
        }
    }

    // Nanoseconds for kCallsPerIteration calls; negative when the loop threw.
    double run() {
        v8::HandleScope scope(_isolate);
        v8::Local<v8::Value> argv[] = {_self, v8::Integer::New(_isolate, kCallsPerIteration)};
        const double start = threadCpuNanoseconds();
        const bool ok = !_driver.IsEmpty() && !_driver->Call(_context, v8::Undefined(_isolate), 2, argv).IsEmpty();
        const double elapsed = threadCpuNanoseconds() - start;
        return ok ? elapsed : -1;
    }

private:
    v8::Isolate* _isolate;
    v8::Local<v8::Context> _context;
    v8::Local<v8::Object> _self;
    v8::Local<v8::Function> _driver;
};

// Every iteration times the empty loop, the raw loop and the se loop back to back, in rotating
// order, so that both sides of a ratio see the same machine; the ratios are medians of the
// per-iteration ratios.
void runCase(benchmark::State& state, const char* caseName) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = se::ScriptEngine::getInstance()->_getContext();
    TimedLoop loops[] = {TimedLoop(isolate, context, "loop", g_fixture->rawInstance.Get(isolate)),
                         TimedLoop(isolate, context, caseName, g_fixture->rawInstance.Get(isolate)),
                         TimedLoop(isolate, context, caseName, g_fixture->seInstance.Get(isolate))};
    std::vector<double> times[3];
    const uint32_t invocationsBefore = __jsbInvocationCount;
    const uint64_t callsBefore = g_benchNative->calls;
    size_t turn = 0;
    bool threw = false;
    for (auto _ : state) {
        for (size_t k = 0; k < 3 && !threw; ++k) {
            const size_t which = (turn + k) % 3;
            const double ns = loops[which].run();
            threw = ns < 0;
            times[which].push_back(ns);
        }
        if (threw) {
            state.SkipWithError("a script loop threw");
            break;
        }
        ++turn;
    }
    if (threw) {
        return;
    }
    // A wrong binding shape would measure failures instead of calls.
    const uint64_t seCalls = static_cast<uint64_t>(state.iterations()) * kCallsPerIteration;
    if (__jsbInvocationCount - invocationsBefore != static_cast<uint32_t>(seCalls) ||
        (std::string(caseName) == "no_args" && g_benchNative->calls - callsBefore != 2 * seCalls)) {
        state.SkipWithError("the calls did not all reach the native methods");
        return;
    }
    std::vector<double> ratios, netRatios;
    for (size_t i = 0; i < times[0].size(); ++i) {
        ratios.push_back(times[2][i] / times[1][i]);
        netRatios.push_back((times[2][i] - times[0][i]) / (times[1][i] - times[0][i]));
    }
    state.counters["loop_ns"] = median(times[0]) / kCallsPerIteration;
    state.counters["raw_ns"] = median(times[1]) / kCallsPerIteration;
    state.counters["se_ns"] = median(times[2]) / kCallsPerIteration;
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_no_loop"] = median(netRatios);
}

// ---- ratios ---------------------------------------------------------------------------------

// Prints the se / raw ratio of every case after the console report: the median over repetitions
// when there are several.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || median)) {
                auto& kept = _counters[run.run_name.function_name];
                if (median || !kept.second) {
                    kept = {run.counters, median};
                }
            }
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\nse / raw, CPU time per call (%d calls per sample):\n", kCallsPerIteration);
        for (const char* caseName : kCases) {
            auto it = _counters.find(caseName);
            if (it == _counters.end()) {
                continue;
            }
            benchmark::UserCounters& c = it->second.first;
            std::printf("  %-12s se %6.1f ns  raw %6.1f ns  ratio %.2f  (script loop %.1f ns; without it %.2f)\n",
                        caseName, c["se_ns"].value, c["raw_ns"].value, c["ratio"].value, c["loop_ns"].value,
                        c["ratio_no_loop"].value);
        }
        std::fflush(stdout);
    }

private:
    // Counters of the last run, or of the median aggregate once there is one.
    std::map<std::string, std::pair<benchmark::UserCounters, bool>> _counters;
};

void registerBenchmarks() {
    for (const char* caseName : kCases) {
        benchmark::RegisterBenchmark(caseName, [caseName](benchmark::State& state) { runCase(state, caseName); });
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    BenchNative native;
    g_benchNative = &native;
    startBenchScriptEngine({js_register_bench_Bench});

    int status = 0;
    {
        se::AutoHandleScope scope;
        Fixture fixture;
        g_fixture = &fixture;
        if (setUpFixture(&fixture)) {
            registerBenchmarks();
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
        } else {
            std::fprintf(stderr, "se_call_bench: the script fixture could not be built\n");
            status = 1;
        }
        g_fixture = nullptr;
    }
    benchmark::Shutdown();
    se::ScriptEngine::destroyInstance();
    return status;
}
