#include "platform/VLImage.h"

#include "base/VLLog.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>

namespace velamo {

namespace {

// More scans than any encoder writes; each one walks the whole image again.
constexpr int kMaxScans = 500;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf setjmpBuffer;
    void (*defaultEmitMessage)(j_common_ptr, int);
};

[[noreturn]] void myErrorExit(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    log("jpeg error: %s", buffer);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->setjmpBuffer, 1);
}

// Data that ends before the last scanline fails instead of being decoded with made-up pixels:
// whether the file itself ends (EOF) or a marker cuts a scan's entropy-coded data short.
void jpegEmitMessage(j_common_ptr cinfo, int msgLevel) {
    const int code = cinfo->err->msg_code;
    if (msgLevel < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        myErrorExit(cinfo);
    }
    reinterpret_cast<JpegErrorManager*>(cinfo->err)->defaultEmitMessage(cinfo, msgLevel);
}

void jpegProgress(j_common_ptr cinfo) {
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        log("jpeg error: more than %d scans", kMaxScans);
        longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->setjmpBuffer, 1);
    }
}

// One decompressor, destroyed with its owner; safe to destroy whether or not it was created.
struct JpegDecompressor {
    JpegDecompressor() : cinfo(), errors(), progress() {}
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    jpeg_progress_mgr progress;
};

struct JpegOutput {
    int width = 0;
    int height = 0;
    Image::PixelFormat format = Image::PixelFormat::NONE;
    unsigned char* data = nullptr;
    int64_t dataLen = 0;

    ~JpegOutput() { std::free(data); }
};

// Every libjpeg error long-jumps back into this frame, so it keeps its results in *out.
bool readJpeg(JpegDecompressor* jpeg, const unsigned char* data, int64_t dataLen, JpegOutput* out) {
    jpeg_decompress_struct* cinfo = &jpeg->cinfo;
    cinfo->err = jpeg_std_error(&jpeg->errors.pub);
    jpeg->errors.pub.error_exit = myErrorExit;
    jpeg->errors.defaultEmitMessage = jpeg->errors.pub.emit_message;
    jpeg->errors.pub.emit_message = jpegEmitMessage;
    if (setjmp(jpeg->errors.setjmpBuffer)) {
        return false;
    }
    jpeg_create_decompress(cinfo);
    // Progressive files keep every coefficient (2 bytes a sample) until the last scan.
    cinfo->mem->max_memory_to_use = long(Image::getMaxDecodeBytes() * 2);
    jpeg->progress.progress_monitor = jpegProgress;
    cinfo->progress = &jpeg->progress;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(dataLen));
    jpeg_read_header(cinfo, TRUE);

    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    if (!Image::fitsDecodeLimits(cinfo->image_width, cinfo->image_height, grey ? 1 : 3)) {
        return false;
    }
    if (grey) {
        out->format = Image::PixelFormat::I8;
    } else {
        cinfo->out_color_space = JCS_RGB;
        out->format = Image::PixelFormat::RGB888;
    }
    jpeg_start_decompress(cinfo);

    out->width = int(cinfo->output_width);
    out->height = int(cinfo->output_height);
    const int64_t rowBytes = int64_t(cinfo->output_width) * cinfo->output_components;
    out->dataLen = rowBytes * cinfo->output_height;
    out->data = static_cast<unsigned char*>(std::malloc(size_t(out->dataLen)));
    if (out->data == nullptr) {
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->data + rowBytes * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    return true;
}

struct JpegCompressor {
    JpegCompressor() : cinfo(), errors() {}
    ~JpegCompressor() { jpeg_destroy_compress(&cinfo); }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    jpeg_compress_struct cinfo;
    JpegErrorManager errors;
};

// libjpeg errors long-jump back into this frame.
bool writeJpeg(JpegCompressor* jpeg, std::FILE* file, int width, int height, const unsigned char* pixels) {
    jpeg_compress_struct* cinfo = &jpeg->cinfo;
    cinfo->err = jpeg_std_error(&jpeg->errors.pub);
    jpeg->errors.pub.error_exit = myErrorExit;
    if (setjmp(jpeg->errors.setjmpBuffer)) {
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 100, TRUE);
    // The highest quality keeps full colour resolution too.
    for (int i = 0; i < cinfo->num_components; ++i) {
        cinfo->comp_info[i].h_samp_factor = 1;
        cinfo->comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + rowBytes * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

bool Image::saveJpg(std::FILE* file, const unsigned char* pixels) const {
    JpegCompressor jpeg;
    return writeJpeg(&jpeg, file, _width, _height, pixels);
}

bool Image::initWithJpgData(const unsigned char* data, int64_t dataLen) {
    JpegDecompressor jpeg;
    JpegOutput out;
    if (!readJpeg(&jpeg, data, dataLen, &out)) {
        return false;
    }
    _width = out.width;
    _height = out.height;
    _renderFormat = out.format;
    _hasPremultipliedAlpha = false;
    _dataLen = out.dataLen;
    _data = out.data;
    out.data = nullptr;
    return true;
}

} // namespace velamo
