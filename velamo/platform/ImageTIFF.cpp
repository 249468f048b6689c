/*
 * Decodes an in-memory TIFF into premultiplied 8-bit RGBA through libtiff. The procs adapt the
 * library's client I/O to an ImageSource, which travels as the opaque handle. initWithTiffData
 * opens the file over such a source, checks the dimensions and has the library render into its own
 * raster. The image's members are assigned only after rendering has succeeded, when the raster
 * passes to _data.
 */
#include "platform/VLImage.h"

#include "platform/ImageSource.h"

#include <tiffio.h>

#include <cstdlib>
#include <memory>

namespace velamo {

namespace {

ImageSource* sourceOf(thandle_t handle) { return static_cast<ImageSource*>(handle); }

tmsize_t tiffReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) {
        return 0;
    }
    // A read that cannot be met in full reports 0 bytes, not a partial count, because
    // ImageSource::read copies all or nothing.
    return sourceOf(handle)->read(buffer, uint64_t(size)) ? size : 0;
}

tmsize_t tiffWriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiffSeekProc(thandle_t handle, toff_t distance, int whence) {
    // A backward move arrives as a wrapped unsigned distance; seek turns it back into a signed one
    // for SEEK_CUR and SEEK_END.
    ImageSource* source = sourceOf(handle);
    return source->seek(distance, whence) ? toff_t(source->offset()) : toff_t(-1);
}

// Nothing to release: the source lives on the stack of initWithTiffData.
int tiffCloseProc(thandle_t) { return 0; }

toff_t tiffSizeProc(thandle_t handle) { return toff_t(sourceOf(handle)->size()); }

// The bytes are in memory already; libtiff reads some valid files (uncompressed tiles whose byte
// counts cover whole tiles past the image edge) only through a mapping. Opened read-only.
int tiffMapProc(thandle_t handle, void** base, toff_t* size) {
    const ImageSource* source = sourceOf(handle);
    *base = const_cast<unsigned char*>(source->data());
    *size = toff_t(source->size());
    // Nonzero tells libtiff that the mapping is available.
    return 1;
}

void tiffUnmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffCloser> openTiff(ImageSource* source) {
    // Bounds what the library itself allocates for strips and tiles of a crafted file.
    const std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (options == nullptr) {
        return nullptr;
    }
    // Must be set before opening; the options object itself is no longer needed once the open call
    // returns.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(Image::getMaxDecodeBytes()));
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("file.tif", "r", source, tiffReadProc, tiffWriteProc,
                                                               tiffSeekProc, tiffCloseProc, tiffSizeProc,
                                                               tiffMapProc, tiffUnmapProc, options.get()));
}

} // namespace

bool Image::initWithTiffData(const unsigned char* data, int64_t dataLen) {
    // Declared before tiff so that it is destroyed after it: TIFFClose still calls the hooks with
    // this source.
    ImageSource source(data, dataLen);
    const auto tiff = openTiff(&source);
    if (tiff == nullptr) {
        return false;
    }
    // Both stay 0 when the file lacks the tag, since TIFFGetField then leaves its argument alone.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (!fitsDecodeLimits(width, height, 4)) {
        return false;
    }
    const int64_t bytes = int64_t(width) * height * 4;
    // Zeroed: the library skips what it cannot read and still reports success.
    auto* raster = static_cast<unsigned char*>(std::calloc(size_t(bytes), 1));
    if (raster == nullptr) {
        return false;
    }
    // libtiff packs each pixel into a 32-bit word with red in the lowest byte, which in
    // little-endian memory reads R, G, B, A. The orientation argument puts the top row first.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(raster),
                                   ORIENTATION_TOPLEFT, 0)) {
        std::free(raster);
        return false;
    }
    _renderFormat = PixelFormat::RGBA8888;
    _width = int(width);
    _height = int(height);
    _dataLen = bytes;
    _data = raster;
    // libtiff multiplies unassociated alpha into the colours while rendering.
    _hasPremultipliedAlpha = true;
    return true;
}

} // namespace velamo
