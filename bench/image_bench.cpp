// Decoding a 2048x2048 PNG and JPEG, each case against a baseline timed in the same iterations:
//  - BM_PngDecode, BM_JpegDecode: velamo::Image against the same library calls made directly.
//  - BM_PngLoadImage, BM_JpegLoadImage: jsb.loadImage end to end (the script call, the decode on the
//    3-thread pool, the image info object and the callback on the main thread) against the direct
//    decode, and against the Image decode alone. The argument is the number of loads in flight at
//    once; the baselines decode as many images one after the other on the main thread.
// Every iteration times each side back to back, in rotating order, so both see the same machine; the
// counters are medians over the iterations (milliseconds per iteration) and the ratios medians of the
// per-iteration ratios. The Time column is the whole iteration: every side, plus the untimed garbage
// collections of the loadImage cases.
#include "BenchScriptEngine.h"
#include "BenchStatistics.h"
#include "base/VLScheduler.h"
#include "platform/VLImage.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"
#include "velamo/scripting/js-bindings/manual/jsb_image_loader.h"
#include "support/AttachedScheduler.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <v8.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kSide = 2048;

using Bytes = std::vector<unsigned char>;

// A picture with smooth areas and texture, written once by Image::saveToFile.
Bytes encoded(const char* suffix) {
    Bytes pixels(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            unsigned char* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
            p[0] = static_cast<unsigned char>(x / 8);
            p[1] = static_cast<unsigned char>(y / 8 + ((x * 7 + y * 13) % 17));
            p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
            p[3] = static_cast<unsigned char>(255 - (x + y) / 16);
        }
    }
    auto* image = new velamo::Image();
    image->initWithRawData(pixels.data(), int64_t(pixels.size()), kSide, kSide, 8, false);
    const std::string path = "/tmp/velamo_image_bench_" + std::to_string(getpid()) + suffix;
    image->saveToFile(path, false);
    image->release();
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

const Bytes& pngFile() {
    static const Bytes bytes = encoded(".png");
    return bytes;
}

const Bytes& jpegFile() {
    static const Bytes bytes = encoded(".jpg");
    return bytes;
}

struct MemoryReader {
    const Bytes* bytes;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->offset + length > reader->bytes->size()) {
        png_error(png, "short");
    }
    std::copy_n(reader->bytes->data() + reader->offset, length, out);
    reader->offset += length;
}

// libpng alone: the same stream into one malloc'ed buffer through row pointers.
unsigned char* decodePngDirectly(const Bytes& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    unsigned char* volatile out = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(out);
        return nullptr;
    }
    MemoryReader reader{&file, 0};
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    out = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = out + rowBytes * y;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// libjpeg alone: RGB scan lines into one malloc'ed buffer.
unsigned char* decodeJpegDirectly(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
    auto* out = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

bool decodeThroughImage(const Bytes& file) {
    auto* image = new velamo::Image();
    const bool ok = image->initWithImageData(file.data(), int64_t(file.size()));
    benchmark::DoNotOptimize(image->getData());
    image->release();
    return ok;
}

bool decodePngDirectlyAndFree(const Bytes& file) {
    unsigned char* out = decodePngDirectly(file);
    benchmark::DoNotOptimize(out);
    std::free(out);
    return out != nullptr;
}

bool decodeJpegDirectlyAndFree(const Bytes& file) {
    unsigned char* out = decodeJpegDirectly(file);
    benchmark::DoNotOptimize(out);
    std::free(out);
    return out != nullptr;
}

// ---- timing sides against each other ------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Side {
    const char* name;
    std::function<bool()> run;
    std::vector<double> ms;
};

double medianRatio(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (size_t i = 0; i < over.size() && i < under.size(); ++i) {
        ratios.push_back(over[i] / under[i]);
    }
    return median(ratios);
}

// Runs every side once per iteration, in rotating order; `between` runs untimed after each side.
// Counters: <name>_ms for each side; "ratio" is the last side over the first (the baseline).
void timeSides(benchmark::State& state, std::vector<Side>& sides, const std::function<void()>& between = nullptr) {
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(turn + k) % sides.size()];
            const Clock::time_point start = Clock::now();
            const bool ok = side.run();
            side.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (between) {
                between();
            }
            if (!ok) {
                state.SkipWithError(std::string(side.name).append(" failed").c_str());
                return;
            }
        }
        ++turn;
    }
    for (const Side& side : sides) {
        state.counters[std::string(side.name) + "_ms"] = median(side.ms);
    }
    state.counters["ratio"] = medianRatio(sides.back().ms, sides.front().ms);
}

void BM_PngDecode(benchmark::State& state) {
    const Bytes& file = pngFile();
    std::vector<Side> sides{{"libpng", [&file]() { return decodePngDirectlyAndFree(file); }, {}},
                            {"image", [&file]() { return decodeThroughImage(file); }, {}}};
    timeSides(state, sides);
}

void BM_JpegDecode(benchmark::State& state) {
    const Bytes& file = jpegFile();
    std::vector<Side> sides{{"libjpeg", [&file]() { return decodeJpegDirectlyAndFree(file); }, {}},
                            {"image", [&file]() { return decodeThroughImage(file); }, {}}};
    timeSides(state, sides);
}

// ---- jsb.loadImage end to end ---------------------------------------------------------------------

// The script side: load(path, count) starts `count` loads of one file; each callback reports the byte
// length of the pixels it received (-1 without an image) to __benchLoaded.
constexpr const char* kLoaderScript = R"(
function load(path, count) {
    for (let i = 0; i < count; ++i) {
        jsb.loadImage(path, function (info) { __benchLoaded(info === undefined ? -1 : info.data.length); });
    }
})";

struct LoaderFixture {
    velamo::Scheduler scheduler;
    std::string directory;
    std::string pngPath;
    std::string jpegPath;
    int delivered = 0;
    bool failed = false;
};
LoaderFixture* g_loader = nullptr;

bool js_benchLoaded(se::State& s) {
    const bool ok = s.args().size() == 1 && s.args()[0].isNumber() &&
                    s.args()[0].toNumber() == double(kSide) * kSide * 4;
    g_loader->failed = g_loader->failed || !ok;
    ++g_loader->delivered;
    return true;
}
SE_FUNC_ENTRY(js_benchLoaded)

bool register_bench(se::Object* global) {
    global->defineFunction("__benchLoaded", js_benchLoadedRegistry);
    return true;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The script call, then scheduler updates on this thread (the main loop's part) every 100 us until
// every callback has run.
bool loadThroughScript(const std::string& path, int count) {
    g_loader->delivered = 0;
    se::AutoHandleScope scope;
    const std::string call = "load('" + path + "', " + std::to_string(count) + ");";
    if (!se::ScriptEngine::getInstance()->evalString(call.c_str(), int64_t(call.size()))) {
        return false;
    }
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (g_loader->delivered < count && Clock::now() < limit) {
        g_loader->scheduler.update(0);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return g_loader->delivered == count && !g_loader->failed;
}

template <typename Decode>
bool repeat(int count, const Decode& decode) {
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        ok = decode() && ok;
    }
    return ok;
}

void loadImageCase(benchmark::State& state, const Bytes& file, const std::string& path,
                   bool (*direct)(const Bytes&), const char* directName) {
    if (g_loader == nullptr) {
        state.SkipWithError("no script engine");
        return;
    }
    const int count = int(state.range(0));
    std::vector<Side> sides{
        {directName, [&]() { return repeat(count, [&]() { return direct(file); }); }, {}},
        {"image", [&]() { return repeat(count, [&]() { return decodeThroughImage(file); }); }, {}},
        {"loadimage", [&]() { return loadThroughScript(path, count); }, {}}};
    // The script's copies of the pixels go before the next side runs, so no side pays for the
    // collection of another's garbage.
    timeSides(state, sides, []() { v8::Isolate::GetCurrent()->LowMemoryNotification(); });
    state.counters["ratio_vs_image"] = medianRatio(sides[2].ms, sides[1].ms);
}

void BM_PngLoadImage(benchmark::State& state) {
    loadImageCase(state, pngFile(), g_loader != nullptr ? g_loader->pngPath : "", decodePngDirectlyAndFree,
                  "libpng");
}

void BM_JpegLoadImage(benchmark::State& state) {
    loadImageCase(state, jpegFile(), g_loader != nullptr ? g_loader->jpegPath : "", decodeJpegDirectlyAndFree,
                  "libjpeg");
}

BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadImage)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoadImage)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Starts the engine with the runtime globals (the decoding pool among them) over a temporary
// directory holding the two pictures.
bool startLoader(LoaderFixture* fixture) {
    char pattern[] = "/tmp/velamo_image_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return false;
    }
    fixture->directory = pattern;
    fixture->pngPath = fixture->directory + "/picture.png";
    fixture->jpegPath = fixture->directory + "/picture.jpg";
    if (!writeFile(fixture->pngPath, pngFile()) || !writeFile(fixture->jpegPath, jpegFile())) {
        return false;
    }
    shim::Bundle::setMainBundlePath(fixture->directory);
    shim::setDocumentsDirectory(fixture->directory);
    velamo_test::attachScheduler(fixture->scheduler);
    if (!startBenchScriptEngine({jsb_register_global_variables, register_bench})) {
        return false;
    }
    se::AutoHandleScope scope;
    return se::ScriptEngine::getInstance()->evalString(kLoaderScript);
}

void stopLoader(LoaderFixture* fixture) {
    se::ScriptEngine::getInstance()->cleanup();
    fixture->scheduler.update(0);
    se::ScriptEngine::destroyInstance();
    jsb_end_image_downloads();
    velamo::EngineScheduler::detach();
    std::remove(fixture->pngPath.c_str());
    std::remove(fixture->jpegPath.c_str());
    rmdir(fixture->directory.c_str());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    LoaderFixture fixture;
    if (startLoader(&fixture)) {
        g_loader = &fixture;
    } else {
        std::fprintf(stderr, "image_bench: the script engine could not start; loadImage cases are skipped\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_loader = nullptr;
    stopLoader(&fixture);
    return 0;
}
