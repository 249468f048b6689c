/*
 * Decodes WebP bytes with libwebp writing straight into a buffer the image holds. The features are
 * read first because they decide the layout: premultiplied RGBA with alpha, packed RGB without.
 * From the allocation on, failures go through discardPayload, as the members are already set by
 * then.
 */
#include "platform/VLImage.h"

#include <webp/decode.h>

#include <cstdlib>

namespace velamo {

bool Image::initWithWebpData(const unsigned char* data, int64_t dataLen) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return false;
    }
    if (WebPGetFeatures(data, size_t(dataLen), &config.input) != VP8_STATUS_OK) {
        return false;
    }
    const int width = config.input.width;
    const int height = config.input.height;
    const bool alpha = config.input.has_alpha != 0;
    const int bytesPerPixel = alpha ? 4 : 3;
    if (width == 0 || height == 0 || !fitsDecodeLimits(width, height, bytesPerPixel)) {
        return false;
    }

    // MODE_rgbA is the premultiplied variant and has to agree with _hasPremultipliedAlpha below.
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    _renderFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = alpha;
    _width = width;
    _height = height;
    _dataLen = int64_t(width) * height * bytesPerPixel;
    _data = static_cast<unsigned char*>(std::malloc(size_t(_dataLen)));
    if (_data == nullptr) {
        discardPayload();
        return false;
    }

    config.options.use_threads = 0;
    config.output.u.RGBA.rgba = _data;
    // Rows are packed without padding, 30 bytes for 10 RGB pixels, to match _dataLen.
    config.output.u.RGBA.stride = width * bytesPerPixel;
    config.output.u.RGBA.size = size_t(_dataLen);
    // Keeps libwebp from allocating its own output, so no decoder buffer is left to free.
    config.output.is_external_memory = 1;
    if (WebPDecode(data, size_t(dataLen), &config) != VP8_STATUS_OK) {
        discardPayload();
        return false;
    }
    return true;
}

} // namespace velamo
