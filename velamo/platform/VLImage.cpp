/*
 * Turns image bytes into the pixels or compressed payload an Image holds. A file is read whole, a
 * CCZ or gzip wrapper is taken off, the format is detected, and the bytes go to the decoder of
 * that format, with TGA as the last try. When a decode fails, the payload is dropped so that no
 * half-built data stays behind. The decode limits are process-wide atomics read by the two fits
 * checks, and a constant table keyed by pixel format answers questions about bit depth, alpha and
 * compression.
 */
#include "platform/VLImage.h"

#include "base/VLConfiguration.h"
#include "base/VLData.h"
#include "base/VLLog.h"
#include "base/ZipUtils.h"
#include "platform/FileUtils.h"
#include "platform/ImageTGA.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace velamo {

namespace {

using PixelFormat = Image::PixelFormat;
using PixelFormatInfo = Image::PixelFormatInfo;

constexpr uint32_t kGLBGRA = 0x80E1;
constexpr uint32_t kGLRGBA = 0x1908;
constexpr uint32_t kGLRGB = 0x1907;
constexpr uint32_t kGLAlpha = 0x1906;
constexpr uint32_t kGLLuminance = 0x1909;
constexpr uint32_t kGLLuminanceAlpha = 0x190A;
constexpr uint32_t kGLUnsignedByte = 0x1401;
constexpr uint32_t kGLUnsignedShort4444 = 0x8033;
constexpr uint32_t kGLUnsignedShort5551 = 0x8034;
constexpr uint32_t kGLUnsignedShort565 = 0x8363;
// Fills the format and type columns of compressed rows: a compressed GL upload takes only an
// internal format.
constexpr uint32_t kNoValue = 0xFFFFFFFF;

// Columns are internal format, format, type, bits per pixel, compressed, alpha. ETC and the S3TC
// formats have no row, so the getters answer zeros and false for them.
const std::pair<PixelFormat, PixelFormatInfo> TexturePixelFormatInfoTablesValue[] = {
    {PixelFormat::BGRA8888, PixelFormatInfo(kGLBGRA, kGLBGRA, kGLUnsignedByte, 32, false, true)},
    {PixelFormat::RGBA8888, PixelFormatInfo(kGLRGBA, kGLRGBA, kGLUnsignedByte, 32, false, true)},
    {PixelFormat::RGBA4444, PixelFormatInfo(kGLRGBA, kGLRGBA, kGLUnsignedShort4444, 16, false, true)},
    {PixelFormat::RGB5A1, PixelFormatInfo(kGLRGBA, kGLRGBA, kGLUnsignedShort5551, 16, false, true)},
    {PixelFormat::RGB565, PixelFormatInfo(kGLRGB, kGLRGB, kGLUnsignedShort565, 16, false, false)},
    {PixelFormat::RGB888, PixelFormatInfo(kGLRGB, kGLRGB, kGLUnsignedByte, 24, false, false)},
    {PixelFormat::A8, PixelFormatInfo(kGLAlpha, kGLAlpha, kGLUnsignedByte, 8, false, false)},
    {PixelFormat::I8, PixelFormatInfo(kGLLuminance, kGLLuminance, kGLUnsignedByte, 8, false, false)},
    {PixelFormat::AI88, PixelFormatInfo(kGLLuminanceAlpha, kGLLuminanceAlpha, kGLUnsignedByte, 16, false, true)},
    {PixelFormat::PVRTC2, PixelFormatInfo(0x8C01, kNoValue, kNoValue, 2, true, false)},
    {PixelFormat::PVRTC2A, PixelFormatInfo(0x8C03, kNoValue, kNoValue, 2, true, true)},
    {PixelFormat::PVRTC4, PixelFormatInfo(0x8C00, kNoValue, kNoValue, 4, true, false)},
    {PixelFormat::PVRTC4A, PixelFormatInfo(0x8C02, kNoValue, kNoValue, 4, true, true)},
    {PixelFormat::ETC2_RGB, PixelFormatInfo(0x9274, kNoValue, kNoValue, 4, true, false)},
    {PixelFormat::ETC2_RGBA, PixelFormatInfo(0x9278, kNoValue, kNoValue, 8, true, true)},
};

// Must stay below the array: objects in one source file are initialised from top to bottom, and
// the map copies the rows.
const std::map<PixelFormat, const PixelFormatInfo> _pixelFormatInfoTables(
    std::begin(TexturePixelFormatInfoTablesValue), std::end(TexturePixelFormatInfoTablesValue));

const std::map<PixelFormat, const PixelFormatInfo>& getPixelFormatInfoMap() { return _pixelFormatInfoTables; }

// What the getters answer for a format without a row.
const PixelFormatInfo kNoRow(0, 0, 0, 0, false, false);

const unsigned char PNG_SIGNATURE[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const unsigned char JPG_SOI[] = {0xFF, 0xD8};
const char TIFF_II[] = "II";
const char TIFF_MM[] = "MM";
const char WEBP_RIFF[] = "RIFF";
const char WEBP_WEBP[] = "WEBP";

// 0 means no side was forced, and getMaxDecodeSide then looks further.
std::atomic<int> s_maxSide{0};
std::atomic<int64_t> s_maxBytes{Image::kDefaultMaxBytes};

// The buffers held here come from malloc-style allocation, so they must go back through free, not
// delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// A CCZ or gzip wrapper taken off; otherwise nothing (the caller's bytes are used as they are).
// Sets *length to what was unwrapped, or to 0 when unwrapping failed.
MallocBuffer unwrap(const unsigned char* data, int64_t dataLen, int64_t* length) {
    unsigned char* unpacked = nullptr;
    if (ZipUtils::isCCZBuffer(data, dataLen)) {
        *length = ZipUtils::inflateCCZBuffer(data, dataLen, &unpacked);
    } else if (ZipUtils::isGZipBuffer(data, dataLen)) {
        *length = ZipUtils::inflateMemory(const_cast<unsigned char*>(data), dataLen, &unpacked);
    } else {
        *length = dataLen;
        // Null together with a positive length tells the caller to read its own bytes.
        return nullptr;
    }
    // Without this, a failed unpack could look like the "no wrapper" answer, and the still wrapped
    // bytes would be decoded.
    if (unpacked == nullptr) {
        *length = 0;
    }
    return MallocBuffer(unpacked);
}

} // namespace

bool Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = false;

void Image::setDecodeLimits(int maxSide, int64_t maxBytes) {
    // Negative arguments count as 0, so a stored side is either 0 or a real limit and the byte
    // limit is always positive.
    s_maxSide.store(maxSide > 0 ? maxSide : 0);
    s_maxBytes.store(maxBytes > 0 ? maxBytes : kDefaultMaxBytes);
}

// Looks in three places: the forced side, then the GL maximum texture size if it is known and
// positive, then kDefaultMaxSide. Nothing is cached, so the answer can change once the
// configuration gains its entry.
int Image::getMaxDecodeSide() {
    const int forced = s_maxSide.load();
    if (forced > 0) {
        return forced;
    }
    const Configuration* configuration = Configuration::getInstance();
    if (configuration != nullptr) {
        const auto found = configuration->getInfo().find("gl.max_texture_size");
        if (found != configuration->getInfo().end() && found->second.asInt() > 0) {
            return found->second.asInt();
        }
    }
    return kDefaultMaxSide;
}

int64_t Image::getMaxDecodeBytes() { return s_maxBytes.load(); }

// Zero passes here and only negative sides are refused; fitsDecodeLimits turns zero away itself.
bool Image::fitsSideLimit(int64_t width, int64_t height) {
    const int side = getMaxDecodeSide();
    if (width < 0 || height < 0 || width > side || height > side) {
        log("Image: %lldx%lld is beyond the largest side of %d pixels", static_cast<long long>(width),
            static_cast<long long>(height), side);
        return false;
    }
    return true;
}

// The side check has to come before the byte check: it bounds both factors by an int, so width *
// height cannot overflow 64 bits.
bool Image::fitsDecodeLimits(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0) {
        log("Image: %lldx%lld is no image size", static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    if (!fitsSideLimit(width, height)) {
        return false;
    }
    const int64_t maxBytes = getMaxDecodeBytes();
    // Divides the limit instead of multiplying the pixel count, which avoids another overflow.
    // With the default 268435456 bytes and 4 bytes per pixel the bound is 67108864 pixels, so
    // 8192x8192 just fits. A bytesPerPixel of 0 or less skips the check.
    if (bytesPerPixel > 0 && width * height > maxBytes / bytesPerPixel) {
        log("Image: %lldx%lld pixels need more than %lld bytes", static_cast<long long>(width),
            static_cast<long long>(height), static_cast<long long>(maxBytes));
        return false;
    }
    return true;
}

Image::Image()
    : _data(nullptr), _dataLen(0), _width(0), _height(0), _fileType(Format::UNKNOWN),
      _renderFormat(PixelFormat::NONE), _mipmaps(), _numberOfMipmaps(0), _hasPremultipliedAlpha(false) {}

// Whatever a decoder stores in _data must therefore come from malloc or a relative of it.
Image::~Image() { std::free(_data); }

bool Image::initWithImageFile(const std::string& path) {
    // Stored before decoding because the TGA path reads it for its suffix check and its warnings.
    _filePath = path;
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return false;
    }
    const Data data = files->getDataFromFile(_filePath);
    if (data.isNull()) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

// Runs unwrap, detectFormat and decodeDetected in that order. Empty input or a failed unwrap
// returns before any member is touched.
bool Image::initWithImageData(const unsigned char* data, int64_t dataLen) {
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    int64_t length = 0;
    // Owns the unpacked bytes until the function returns, so they outlive the decoder that reads
    // them.
    const MallocBuffer unwrapped = unwrap(data, dataLen, &length);
    const unsigned char* bytes = unwrapped ? unwrapped.get() : data;
    if (length <= 0) {
        return false;
    }

    // decodeDetected switches on this member, so it has to be set first.
    _fileType = detectFormat(bytes, length);
    const bool decoded = decodeDetected(bytes, length);
    if (!decoded) {
        discardPayload();
    }
    return decoded;
}

// Dispatches on _fileType alone and does not look at the bytes again, except in the TGA fallback.
bool Image::decodeDetected(const unsigned char* bytes, int64_t length) {
    switch (_fileType) {
    case Format::JPG:
        return initWithJpgData(bytes, length);
    case Format::PNG:
        return initWithPngData(bytes, length);
    case Format::TIFF:
        return initWithTiffData(bytes, length);
    case Format::WEBP:
        return initWithWebpData(bytes, length);
    case Format::PVR:
        return initWithPVRData(bytes, length);
    case Format::ETC:
        return initWithETCData(bytes, length);
    case Format::ETC2:
        return initWithETC2Data(bytes, length);
    case Format::S3TC:
        return initWithS3TCData(bytes, length);
    default:
        break;
    }

    // TGA is tried last because no signature check in detectFormat covers it. The deleter frees
    // only the record itself; initWithTGAData settles what happens to the pixel buffer inside it.
    const std::unique_ptr<sImageTGA, FreeDeleter> tga(tgaLoadBuffer(bytes, length));
    if (tga != nullptr && tga->loadStatus == TGA_LOADED) {
        return initWithTGAData(tga.get());
    }
    log("Image: unsupported image format!");
    return false;
}

// The first matching check wins, and UNKNOWN sends decodeDetected on to its TGA attempt.
Image::Format Image::detectFormat(const unsigned char* data, int64_t dataLen) {
    if (isPng(data, dataLen)) {
        return Format::PNG;
    }
    if (isJpg(data, dataLen)) {
        return Format::JPG;
    }
    if (isTiff(data, dataLen)) {
        return Format::TIFF;
    }
    if (isWebp(data, dataLen)) {
        return Format::WEBP;
    }
    if (isPvr(data, dataLen)) {
        return Format::PVR;
    }
    if (isEtc(data, dataLen)) {
        return Format::ETC;
    }
    if (isEtc2(data, dataLen)) {
        return Format::ETC2;
    }
    if (isS3TC(data, dataLen)) {
        return Format::S3TC;
    }
    return Format::UNKNOWN;
}

bool Image::isPng(const unsigned char* data, int64_t dataLen) {
    // The length test comes first and keeps the 8-byte compare inside the buffer; the checks below
    // follow the same pattern.
    return dataLen > 8 && std::memcmp(data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
}

bool Image::isJpg(const unsigned char* data, int64_t dataLen) {
    return dataLen > 4 && std::memcmp(data, JPG_SOI, sizeof(JPG_SOI)) == 0;
}

bool Image::isTiff(const unsigned char* data, int64_t dataLen) {
    if (dataLen <= 4) {
        return false;
    }
    // The number 42 is stored in the byte order that the first two letters announce: 2A 00 after
    // "II", 00 2A after "MM".
    return (std::memcmp(data, TIFF_II, 2) == 0 && data[2] == 0x2A && data[3] == 0x00) ||
           (std::memcmp(data, TIFF_MM, 2) == 0 && data[2] == 0x00 && data[3] == 0x2A);
}

bool Image::isWebp(const unsigned char* data, int64_t dataLen) {
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped.
    return dataLen > 12 && std::memcmp(data, WEBP_RIFF, 4) == 0 && std::memcmp(data + 8, WEBP_WEBP, 4) == 0;
}

// Maps image type and bit depth to a render format first and moves the pixel buffer only once that
// is settled. Other image types, or a depth outside the cases below, leave known false and the
// buffer is freed.
bool Image::initWithTGAData(sImageTGA* tgaData) {
    if (tgaData == nullptr) {
        return false;
    }
    bool known = false;
    if (tgaData->imageType == 2 || tgaData->imageType == 10) {
        known = true;
        switch (tgaData->bitsPerPixel) {
        case 16:
            _renderFormat = PixelFormat::RGB5A1;
            break;
        case 24:
            _renderFormat = PixelFormat::RGB888;
            break;
        case 32:
            _renderFormat = PixelFormat::RGBA8888;
            break;
        default:
            known = false;
            log("Image WARNING: unsupported true color tga data pixel format. FILE: %s", _filePath.c_str());
        }
    } else if (tgaData->imageType == 3) {
        known = tgaData->bitsPerPixel == 8;
        if (known) {
            _renderFormat = PixelFormat::I8;
        } else {
            log("Image WARNING: unsupported gray tga data pixel format. FILE: %s", _filePath.c_str());
        }
    }
    if (!known) {
        std::free(tgaData->pixelData);
        tgaData->pixelData = nullptr;
        return false;
    }

    _width = tgaData->width;
    _height = tgaData->height;
    _data = tgaData->pixelData;
    // Leaves the Image as the sole owner, so the buffer cannot be freed through the record as
    // well.
    tgaData->pixelData = nullptr;
    // Widened to 64 bits before multiplying. A 100x50 image at 24 bits gives 100 * 50 * 3 = 15000
    // bytes.
    _dataLen = int64_t(_width) * _height * (tgaData->bitsPerPixel / 8);
    // Replaces the UNKNOWN that detection left, since TGA is recognised only by loading it.
    _fileType = Format::TGA;
    _hasPremultipliedAlpha = false;

    FileUtils* files = FileUtils::getInstance();
    // A different suffix only causes a warning; the image is still accepted.
    if (files == nullptr || files->getFileExtension(_filePath) != ".tga") {
        log("Image WARNING: the image file suffix is not tga, but parsed as a tga image file. FILE: %s",
            _filePath.c_str());
    }
    return true;
}

bool Image::initWithRawData(const unsigned char* data, int64_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti) {
    if (width <= 0 || height <= 0 || data == nullptr) {
        return false;
    }
    // Four bytes per pixel, computed in 64 bits: 2x2 pixels need 16 bytes. Bytes beyond that are
    // accepted but not copied.
    const int64_t needed = int64_t(width) * height * 4;
    if (dataLen < needed) {
        log("Image: raw data of %lld bytes is short of the %lld a %dx%d RGBA image needs",
            static_cast<long long>(dataLen), static_cast<long long>(needed), width, height);
        return false;
    }
    _height = height;
    _width = width;
    _hasPremultipliedAlpha = preMulti;
    _renderFormat = PixelFormat::RGBA8888;
    _dataLen = needed;
    _data = static_cast<unsigned char*>(std::malloc(size_t(_dataLen)));
    if (_data == nullptr) {
        return false;
    }
    std::memcpy(_data, data, size_t(_dataLen));
    return true;
}

// Pointer, length and level count are cleared together. Width, height, file type and render format
// keep what the decoder last wrote.
void Image::discardPayload() {
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
    _numberOfMipmaps = 0;
}

bool Image::copyPayload(const unsigned char* begin, int64_t length) {
    // The old payload goes first, so begin must not point into _data.
    std::free(_data);
    _dataLen = length;
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failed allocation.
    _data = static_cast<unsigned char*>(std::malloc(size_t(length > 0 ? length : 1)));
    if (_data == nullptr) {
        _dataLen = 0;
        return false;
    }
    if (length > 0) {
        std::memcpy(_data, begin, size_t(length));
    }
    return true;
}

// Works in place on _data, so pixels, size and render format must be set before the call. In the
// cases it skips it still clears the flag.
void Image::premultipliedAlpha() {
    if (!PNG_PREMULTIPLIED_ALPHA_ENABLED || _renderFormat != PixelFormat::RGBA8888) {
        _hasPremultipliedAlpha = false;
        return;
    }
    const int64_t pixels = int64_t(_width) * _height;
    for (int64_t i = 0; i < pixels; ++i) {
        unsigned char* pixel = _data + i * 4;
        // Adding 1 lets a shift by 8 replace a division by 255. Colour 200 stays 200 at alpha 255
        // (200 * 256 >> 8), becomes 100 at alpha 127 (200 * 128 >> 8) and 0 at alpha 0.
        const unsigned alpha = pixel[3] + 1u;
        pixel[0] = static_cast<unsigned char>((pixel[0] * alpha) >> 8);
        pixel[1] = static_cast<unsigned char>((pixel[1] * alpha) >> 8);
        pixel[2] = static_cast<unsigned char>((pixel[2] * alpha) >> 8);
    }
    _hasPremultipliedAlpha = true;
}

// The pointer refers into the constant table, so callers must not free it and may keep it while
// the program runs.
const Image::PixelFormatInfo* Image::findPixelFormatInfo(PixelFormat format) {
    const auto& table = getPixelFormatInfoMap();
    const auto found = table.find(format);
    return found != table.end() ? &found->second : nullptr;
}

// Falls back to the all-zero row, so the one-column getters below need no null check.
const Image::PixelFormatInfo& Image::getPixelFormatInfo() const {
    const PixelFormatInfo* row = findPixelFormatInfo(_renderFormat);
    return row != nullptr ? *row : kNoRow;
}

int Image::getBitPerPixel() const { return getPixelFormatInfo().bpp; }
bool Image::hasAlpha() const { return getPixelFormatInfo().alpha; }
bool Image::isCompressed() const { return getPixelFormatInfo().compressed; }

// A missing configuration counts as no support, so PVRTC and ETC then take their uncompressed
// replacement. Every other format, ETC2 and S3TC included, comes back unchanged without asking the
// GPU.
Image::PixelFormat getDevicePixelFormat(Image::PixelFormat format) {
    const Configuration* configuration = Configuration::getInstance();
    switch (format) {
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
        return configuration != nullptr && configuration->supportsPVRTC() ? format : PixelFormat::RGBA8888;
    case PixelFormat::ETC:
        return configuration != nullptr && configuration->supportsETC() ? format : PixelFormat::RGB888;
    default:
        return format;
    }
}

} // namespace velamo
