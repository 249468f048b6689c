/*
 * Loads GPU-compressed textures without decoding them: a PKM or DDS header gives the size and
 * format, and copyPayload takes the bytes behind it. Each loader tests the length before it reads
 * a header field; the ETC2 and DDS loaders then ask the configuration whether the device takes the
 * format. Width and height are stored before the later checks, so a false return can leave them
 * set. Only the DDS loader fills the mipmap table, whose addresses point into the copied payload.
 */
#include "platform/VLImage.h"

#include "base/VLConfiguration.h"
#include "base/VLLog.h"
#include "platform/ImagePKM.h"

#include <cstring>

namespace velamo {

namespace {

constexpr int64_t kPKMHeaderSize = 16;
constexpr int64_t kDDSHeaderSize = 128;

// The first character lands in the low byte, so the result compares directly with readLE32 of the
// same four bytes: "DXT1" gives 0x31545844.
uint32_t makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

const uint32_t kFourCCDXT1 = makeFourCC('D', 'X', 'T', '1');
const uint32_t kFourCCDXT3 = makeFourCC('D', 'X', 'T', '3');
const uint32_t kFourCCDXT5 = makeFourCC('D', 'X', 'T', '5');

uint32_t readLE32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

const Configuration* configuration() { return Configuration::getInstance(); }

bool dxtFormat(uint32_t fourCC, Image::PixelFormat* format) {
    if (fourCC == kFourCCDXT1) {
        *format = Image::PixelFormat::S3TC_DXT1;
    } else if (fourCC == kFourCCDXT3) {
        *format = Image::PixelFormat::S3TC_DXT3;
    } else if (fourCC == kFourCCDXT5) {
        *format = Image::PixelFormat::S3TC_DXT5;
    } else {
        // *format keeps its old value here.
        return false;
    }
    return true;
}

} // namespace

bool Image::isEtc(const unsigned char* data, int64_t dataLen) {
    return dataLen >= kPKMHeaderSize && etc1_pkm_is_valid(data) != 0;
}

bool Image::isEtc2(const unsigned char* data, int64_t dataLen) {
    return dataLen >= kPKMHeaderSize && etc2_pkm_is_valid(data) != 0;
}

bool Image::isS3TC(const unsigned char* data, int64_t dataLen) {
    return dataLen >= 3 && std::memcmp(data, "DDS", 3) == 0;
}

bool Image::initWithETCData(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kPKMHeaderSize || etc1_pkm_is_valid(data) == 0) {
        return false;
    }
    _width = int(etc1_pkm_get_width(data));
    _height = int(etc1_pkm_get_height(data));
    // The GPU path for ETC1 is never offered (supportsETC is always false) and there is no other.
    return false;
}

bool Image::initWithETC2Data(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kPKMHeaderSize || etc2_pkm_is_valid(data) == 0) {
        return false;
    }
    _width = int(etc2_pkm_get_width(data));
    _height = int(etc2_pkm_get_height(data));
    if (_width == 0 || _height == 0) {
        return false;
    }
    const Configuration* config = configuration();
    if (config == nullptr || !config->supportsETC2() || !fitsSideLimit(_width, _height)) {
        return false;
    }
    if (dataLen == kPKMHeaderSize) {
        return false;
    }
    // The validity test lets only formats 1 and 3 through, so whatever is not 1 here is 3.
    _renderFormat = etc2_pkm_get_format(data) == 1 ? PixelFormat::ETC2_RGB : PixelFormat::ETC2_RGBA;
    return copyPayload(data + kPKMHeaderSize, dataLen - kPKMHeaderSize);
}

bool Image::initWithS3TCData(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kDDSHeaderSize) {
        return false;
    }
    // DDS stores the height before the width, hence the lower offset for the height.
    const uint32_t width = readLE32(data + 16);
    const uint32_t height = readLE32(data + 12);
    const uint32_t levelCount = readLE32(data + 28);
    const uint32_t fourCC = readLE32(data + 84);
    _width = int(width);
    _height = int(height);
    _numberOfMipmaps = levelCount <= 1 ? 1 : int(levelCount);
    // Bytes per block of 4 x 4 pixels. An unknown code gets 16 as well, but dxtFormat refuses it
    // before the value is used.
    const int blockSize = fourCC == kFourCCDXT1 ? 8 : 16;

    const Configuration* config = configuration();
    if (config == nullptr || !config->supportsS3TC()) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    if (!dxtFormat(fourCC, &format)) {
        log("initWithS3TCData: WARNING: unsupported DDS pixel format 0x%08X", fourCC);
        return false;
    }
    // Compared as unsigned, because a count above INT_MAX would turn negative as an int. Passing
    // this test also keeps the level index below inside the MIPMAP_MAX entries.
    if (levelCount > uint32_t(MIPMAP_MAX)) {
        log("initWithS3TCData: WARNING: %u mipmap levels are more than %d", levelCount, MIPMAP_MAX);
        return false;
    }
    if (width == 0 || height == 0) {
        log("initWithS3TCData: WARNING: the image has no size");
        return false;
    }
    if (!fitsSideLimit(width, height) || !copyPayload(data + kDDSHeaderSize, dataLen - kDDSHeaderSize)) {
        return false;
    }
    _renderFormat = format;

    // The count reported is the levels walked: a header may claim more than the sides allow.
    const int claimed = _numberOfMipmaps;
    _numberOfMipmaps = 0;
    int64_t offset = 0;
    int64_t levelWidth = width;
    int64_t levelHeight = height;
    // A side that has shrunk to 0 counts as 1 until the other reaches 0 too: 8 x 2 gives 8 x 2, 4
    // x 1, 2 x 1 and 1 x 1, then stops after four levels even if more are claimed.
    for (int level = 0; level < claimed && (levelWidth != 0 || levelHeight != 0); ++level) {
        levelWidth = levelWidth == 0 ? 1 : levelWidth;
        levelHeight = levelHeight == 0 ? 1 : levelHeight;
        // Partial blocks are stored whole, so both sides round up: a 10 x 6 DXT1 level is 3 x 2
        // blocks of 8 bytes, 48 in all, and the next one, 5 x 3, is 2 x 1 blocks, 16 bytes.
        const int64_t size = ((levelWidth + 3) / 4) * ((levelHeight + 3) / 4) * blockSize;
        // One level that does not fit fails the whole image; the levels before it are not kept.
        if (size > _dataLen - offset) {
            log("initWithS3TCData: WARNING: mipmap level %d runs past the end of the data", level);
            discardPayload();
            return false;
        }
        _mipmaps[level].address = _data + offset;
        _mipmaps[level].offset = int(offset);
        _mipmaps[level].len = int(size);
        _numberOfMipmaps = level + 1;
        offset += size;
        levelWidth >>= 1;
        levelHeight >>= 1;
    }
    return true;
}

} // namespace velamo
