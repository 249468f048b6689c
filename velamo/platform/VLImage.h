#pragma once

#include "base/VLRef.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace velamo {

struct sImageTGA;

constexpr int MIPMAP_MAX = 16;

// Where one mipmap level of a compressed texture lies inside the image's bytes.
struct _MipmapInfo {
    unsigned char* address = nullptr;
    int offset = 0;
    int len = 0;
};

// One image in memory: decoded pixels (PNG, JPEG, TIFF, WebP, TGA, raw RGBA) or the stored payload
// of a compressed texture (PVR, ETC2, S3TC) with its mipmap levels. Initialised once, by one init
// call, then only read. Its member functions are spread over the VLImage*.cpp files by format.
class Image : public Ref {
public:
    enum class Format { JPG = 0, PNG, TIFF, WEBP, PVR, ETC, ETC2, S3TC, TGA, UNKNOWN = 10 };

    enum class PixelFormat {
        NONE = -1,
        BGRA8888 = 1,
        RGBA8888,
        RGB888,
        RGB565,
        A8,
        I8,
        AI88,
        RGBA4444,
        RGB5A1,
        PVRTC4,
        PVRTC4A,
        PVRTC2,
        PVRTC2A,
        ETC,
        ETC2_RGB,
        ETC2_RGBA,
        S3TC_DXT1,
        S3TC_DXT3,
        S3TC_DXT5,
    };

    // The GL values that upload one pixel format, and what the format is.
    struct PixelFormatInfo {
        PixelFormatInfo(uint32_t anInternalFormat, uint32_t aFormat, uint32_t aType, int aBpp,
                        bool isCompressed, bool hasAlpha)
            : internalFormat(anInternalFormat), format(aFormat), type(aType), bpp(aBpp),
              compressed(isCompressed), alpha(hasAlpha) {}

        uint32_t internalFormat;
        uint32_t format;
        uint32_t type;
        int bpp;
        bool compressed;
        bool alpha;
    };

    // Never set by the runtime: decoded PNGs keep straight alpha.
    static bool PNG_PREMULTIPLIED_ALPHA_ENABLED;

    // Decodes refuse images wider or higher than the largest side, or whose pixels would need more
    // bytes than the byte limit, before allocating anything for them.
    static constexpr int kDefaultMaxSide = 8192;
    static constexpr int64_t kDefaultMaxBytes = int64_t(256) * 1024 * 1024;
    // maxSide 0 follows the GL maximum texture size (kDefaultMaxSide when no GL context was probed);
    // maxBytes 0 restores kDefaultMaxBytes.
    static void setDecodeLimits(int maxSide, int64_t maxBytes);
    static int getMaxDecodeSide();
    static int64_t getMaxDecodeBytes();
    // Whether a decode of width x height pixels of bytesPerPixel bytes stays within the limits;
    // logs why not.
    static bool fitsDecodeLimits(int64_t width, int64_t height, int64_t bytesPerPixel);
    // Whether a compressed texture of that size stays within the side limit; logs why not.
    static bool fitsSideLimit(int64_t width, int64_t height);

    Image();
    ~Image() override;

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Reads the file through FileUtils and decodes it as initWithImageData does.
    bool initWithImageFile(const std::string& path);
    // Takes a CCZ or gzip wrapper off, detects the format and decodes. Keeps no pointer into data.
    bool initWithImageData(const unsigned char* data, int64_t dataLen);
    // Copies width x height RGBA8888 pixels; fails when dataLen holds fewer bytes.
    bool initWithRawData(const unsigned char* data, int64_t dataLen, int width, int height,
                         int bitsPerComponent, bool preMulti);

    bool initWithPngData(const unsigned char* data, int64_t dataLen);
    bool initWithJpgData(const unsigned char* data, int64_t dataLen);
    bool initWithTiffData(const unsigned char* data, int64_t dataLen);
    bool initWithWebpData(const unsigned char* data, int64_t dataLen);
    bool initWithPVRData(const unsigned char* data, int64_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, int64_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, int64_t dataLen);
    bool initWithETCData(const unsigned char* data, int64_t dataLen);
    bool initWithETC2Data(const unsigned char* data, int64_t dataLen);
    bool initWithS3TCData(const unsigned char* data, int64_t dataLen);
    // Takes the record's pixel buffer over on success, frees it on failure; the record stays the caller's.
    bool initWithTGAData(sImageTGA* tgaData);

    Format detectFormat(const unsigned char* data, int64_t dataLen);
    bool isPng(const unsigned char* data, int64_t dataLen);
    bool isJpg(const unsigned char* data, int64_t dataLen);
    bool isTiff(const unsigned char* data, int64_t dataLen);
    bool isWebp(const unsigned char* data, int64_t dataLen);
    bool isPvr(const unsigned char* data, int64_t dataLen);
    bool isEtc(const unsigned char* data, int64_t dataLen);
    bool isEtc2(const unsigned char* data, int64_t dataLen);
    bool isS3TC(const unsigned char* data, int64_t dataLen);

    // Multiplies RGBA8888 colour by alpha while PNG_PREMULTIPLIED_ALPHA_ENABLED is set.
    void premultipliedAlpha();

    // Writes PNG when the lower-cased name contains ".png", JPEG (highest quality) otherwise,
    // replacing the file atomically. Only RGBA8888 and RGB888 images can be saved; the bytes are
    // written as they are (straight alpha).
    bool saveToFile(const std::string& filename, bool isToRGB);

    unsigned char* getData() const { return _data; }
    int64_t getDataLen() const { return _dataLen; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    _MipmapInfo* getMipmaps() const { return const_cast<_MipmapInfo*>(_mipmaps); }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    // Columns of the table row of the render format; a format without a row answers with zeros.
    int getBitPerPixel() const;
    bool hasAlpha() const;
    bool isCompressed() const;
    const PixelFormatInfo& getPixelFormatInfo() const;

    // The row of a format, or null for the formats the table does not hold.
    static const PixelFormatInfo* findPixelFormatInfo(PixelFormat format);

protected:
    // Replaces _data with a copy of the stored bytes of a compressed texture.
    bool copyPayload(const unsigned char* begin, int64_t length);
    // After a failed decode: no pixels, no length and no levels, never one without the other.
    void discardPayload();
    // The decoder of _fileType (TGA when no other format was detected).
    bool decodeDetected(const unsigned char* bytes, int64_t length);
    // Encoders behind saveToFile: tightly packed 8-bit RGB or RGBA rows, top row first.
    bool savePng(std::FILE* file, bool withAlpha, const unsigned char* pixels) const;
    bool saveJpg(std::FILE* file, const unsigned char* pixels) const;

    unsigned char* _data;
    int64_t _dataLen;
    int _width;
    int _height;
    Format _fileType;
    PixelFormat _renderFormat;
    _MipmapInfo _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps;
    bool _hasPremultipliedAlpha;
    std::string _filePath;
};

// The format a texture of `format` is uploaded in on this GPU: PVRTC becomes RGBA8888 and ETC1
// RGB888 where the GPU lacks them.
Image::PixelFormat getDevicePixelFormat(Image::PixelFormat format);

} // namespace velamo
