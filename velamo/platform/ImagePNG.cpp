/*
 * Decodes PNG data to tightly packed pixels of 8 bits a channel, and writes such pixels back as
 * PNG, both through libpng. libpng reports errors by a long jump, which must not skip destructors,
 * so the work is split: the Image methods own the library records and the output, while readPng
 * and writePng work on plain pointers to them and hold the setjmp. Whichever way those two return,
 * the owners in the outer frame release what is left.
 */
#include "platform/VLImage.h"

#include "platform/ImageSource.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace velamo {

namespace {

// libpng pulls its input through this hook; running out of bytes is a library error.
void pngReadCallback(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ImageSource*>(png_get_io_ptr(png));
    if (!source->read(out, length)) {
        // png_error does not return: it jumps to the setjmp in readPng, so input that ends early
        // makes the decode fail instead of leaving rows unfilled.
        png_error(png, "pngReaderCallback failed");
    }
}

// The read and info records of one decode.
class PngReadRecords {
public:
    PngReadRecords() {
        // With no error handlers given, libpng's default one jumps through png_jmpbuf, which is
        // what readPng's setjmp relies on. A failed creation shows only as a null pointer, so both
        // pointers must be tested before use.
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    ~PngReadRecords() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
    PngReadRecords(const PngReadRecords&) = delete;
    PngReadRecords& operator=(const PngReadRecords&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// What a decode produced; lives outside the frame that libpng long-jumps into.
struct PngOutput {
    int width = 0;
    int height = 0;
    Image::PixelFormat format = Image::PixelFormat::NONE;
    unsigned char* data = nullptr;
    int64_t dataLen = 0;
    // Row starts inside data; the array is a separate allocation and is freed on success too.
    png_bytep* rows = nullptr;

    ~PngOutput() {
        std::free(rows);
        std::free(data);
    }
};

// Must run between png_read_info, which supplies the header facts tested here, and
// png_read_update_info, which puts the requests into effect.
void requestTransformations(png_structp png, png_infop info) {
    const png_byte colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
        // Keeps the packing step below from being requested for grey images that are already being
        // widened to 8 bits.
        bitDepth = 8;
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        // Transparency adds a channel: RGB becomes RGBA and grey becomes grey with alpha. The
        // pixel format can therefore only be chosen after the update.
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    if (bitDepth < 8) {
        png_set_packing(png);
    }
    // The pass count it returns is not needed, because png_read_image goes through all the passes
    // of an interlaced file itself.
    png_set_interlace_handling(png);
}

Image::PixelFormat formatOf(png_byte colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return Image::PixelFormat::I8;
    case PNG_COLOR_TYPE_RGB:
        return Image::PixelFormat::RGB888;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return Image::PixelFormat::AI88;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return Image::PixelFormat::RGBA8888;
    default:
        return Image::PixelFormat::NONE;
    }
}

// Every libpng error long-jumps back into this frame, so it holds no object with a destructor and
// keeps its results in *out.
bool readPng(png_structp png, png_infop info, ImageSource* source, PngOutput* out) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int side = Image::getMaxDecodeSide();
    // Set before the header is read, so that png_read_info itself fails on a larger side and both
    // sizes fit an int.
    png_set_user_limits(png, png_uint_32(side), png_uint_32(side));
    png_set_read_fn(png, source, pngReadCallback);
    png_read_info(png, info);
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));

    requestTransformations(png, info);
    // From here on the colour type, channels and row bytes describe the transformed pixels: a
    // palette image 100 pixels wide with transparency now reports 4 channels and 400 bytes a row.
    png_read_update_info(png, info);
    out->format = formatOf(png_get_color_type(png, info));

    const size_t rowBytes = png_get_rowbytes(png, info);
    // Has to precede the allocations, whose sizes come from the file's header.
    if (!Image::fitsDecodeLimits(out->width, out->height, png_get_channels(png, info))) {
        return false;
    }
    // Both blocks go into *out at once, so a later jump out of libpng still leaves them to
    // ~PngOutput.
    out->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(out->height)));
    out->dataLen = int64_t(rowBytes) * out->height;
    out->data = static_cast<unsigned char*>(std::malloc(size_t(out->dataLen)));
    if (out->rows == nullptr || out->data == nullptr) {
        return false;
    }
    for (int row = 0; row < out->height; ++row) {
        out->rows[row] = out->data + size_t(row) * rowBytes;
    }
    png_read_image(png, out->rows);
    // Reads on to the end chunk, so a file cut off after its last pixel row still fails.
    png_read_end(png, nullptr);
    return true;
}

// The write record of one save.
class PngWriteRecords {
public:
    PngWriteRecords() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    ~PngWriteRecords() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
    }
    PngWriteRecords(const PngWriteRecords&) = delete;
    PngWriteRecords& operator=(const PngWriteRecords&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// libpng errors long-jump back into this frame.
bool writePng(png_structp png, png_infop info, std::FILE* file, int width, int height, bool withAlpha,
              const unsigned char* pixels) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The pixels must be packed without row padding: 100 pixels take 400 bytes with alpha and 300
    // without.
    const size_t rowBytes = size_t(width) * (withAlpha ? 4 : 3);
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels + size_t(row) * rowBytes);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool Image::savePng(std::FILE* file, bool withAlpha, const unsigned char* pixels) const {
    PngWriteRecords records;
    // Both records are tested first because writePng uses png in its setjmp before anything else.
    // The file stays open; closing it is left to the caller.
    return records.png != nullptr && records.info != nullptr &&
           writePng(records.png, records.info, file, _width, _height, withAlpha, pixels);
}

bool Image::initWithPngData(const unsigned char* data, int64_t dataLen) {
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    PngReadRecords records;
    if (records.png == nullptr || records.info == nullptr) {
        return false;
    }
    ImageSource source(data, dataLen);
    PngOutput out;
    if (!readPng(records.png, records.info, &source, &out)) {
        return false;
    }
    _width = out.width;
    _height = out.height;
    _renderFormat = out.format;
    _dataLen = out.dataLen;
    _data = out.data;
    // The image owns the pixels now; clearing the pointer keeps ~PngOutput from freeing them.
    out.data = nullptr;
    if (PNG_PREMULTIPLIED_ALPHA_ENABLED && _renderFormat == PixelFormat::RGBA8888) {
        // Takes no arguments and works on the image's own fields, so it has to come after they are
        // set. Of the formats decoded here, only RGBA8888 gets this step.
        premultipliedAlpha();
    } else {
        _hasPremultipliedAlpha = false;
    }
    return true;
}

} // namespace velamo
