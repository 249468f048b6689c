// Decoding a 2048x2048 PNG and JPEG through velamo::Image against the same library calls made
// directly, in the same run.
#include "platform/VLImage.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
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

void decodeThroughImage(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto* image = new velamo::Image();
        if (!image->initWithImageData(file.data(), int64_t(file.size()))) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
}

void BM_PngThroughImage(benchmark::State& state) { decodeThroughImage(state, pngFile()); }
void BM_JpegThroughImage(benchmark::State& state) { decodeThroughImage(state, jpegFile()); }

void BM_PngLibpngDirect(benchmark::State& state) {
    const Bytes& file = pngFile();
    for (auto _ : state) {
        unsigned char* out = decodePngDirectly(file);
        if (out == nullptr) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void BM_JpegLibjpegDirect(benchmark::State& state) {
    const Bytes& file = jpegFile();
    for (auto _ : state) {
        unsigned char* out = decodeJpegDirectly(file);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

BENCHMARK(BM_PngLibpngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngThroughImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpegDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegThroughImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
