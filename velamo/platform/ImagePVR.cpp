/*
 * Loads PVR textures in container versions 2 and 3, keeping the pixel data as stored. Each loader
 * checks its header, maps the container's format code to a pixel format and then to the device's
 * format, and copies the payload. walkLevels then fills the mipmap table with addresses inside
 * that copy, so the copy must come first and must live as long as the table is used. Fields are
 * set along the way, so after a false return they may hold values from the refused file.
 */
#include "platform/VLImage.h"

#include "base/VLConfiguration.h"
#include "base/VLLog.h"
#include "base/vlUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace velamo {

namespace {

using PixelFormat = Image::PixelFormat;

constexpr int64_t kHeaderSize = 52;
// The bytes 'P', 'V', 'R', 3 in file order, which is why it is compared with a big-endian read
// while the other fields are little-endian.
constexpr uint32_t kPVR3Version = 0x50565203;
const char gPVRTexIdentifier[] = "PVR!";

enum PVR2TexturePixelFormat : uint8_t {
    PVR2_RGBA4444 = 0x10,
    PVR2_RGBA5551 = 0x11,
    PVR2_RGBA8888 = 0x12,
    PVR2_RGB565 = 0x13,
    PVR2_RGB888 = 0x15,
    PVR2_I8 = 0x16,
    PVR2_AI88 = 0x17,
    PVR2_PVRTC2BPP_RGBA = 0x18,
    PVR2_PVRTC4BPP_RGBA = 0x19,
    PVR2_BGRA8888 = 0x1A,
    PVR2_A8 = 0x1B,
};

// Uncompressed codes spell out their layout: the low four bytes name the channels and the high
// four give the bits of each. In PVR3_RGB565 the low bytes read 'r', 'g', 'b', 0 and the high
// bytes 5, 6, 5, 0. Codes whose high half is zero are plain numbers for compressed formats.
enum PVR3TexturePixelFormat : uint64_t {
    PVR3_PVRTC2BPP_RGB = 0,
    PVR3_PVRTC2BPP_RGBA = 1,
    PVR3_PVRTC4BPP_RGB = 2,
    PVR3_PVRTC4BPP_RGBA = 3,
    PVR3_ETC1 = 6,
    PVR3_BGRA8888 = 0x0808080861726762ULL,
    PVR3_RGBA8888 = 0x0808080861626772ULL,
    PVR3_RGBA4444 = 0x0404040461626772ULL,
    PVR3_RGBA5551 = 0x0105050561626772ULL,
    PVR3_RGB565 = 0x0005060500626772ULL,
    PVR3_RGB888 = 0x0008080800626772ULL,
    PVR3_A8 = 0x0000000800000061ULL,
    PVR3_L8 = 0x000000080000006CULL,
    PVR3_LA88 = 0x000008080000616CULL,
};

const std::pair<uint8_t, PixelFormat> v2_pixel_formathash_value[] = {
    {PVR2_RGBA4444, PixelFormat::RGBA4444},      {PVR2_RGBA5551, PixelFormat::RGB5A1},
    {PVR2_RGBA8888, PixelFormat::RGBA8888},      {PVR2_RGB565, PixelFormat::RGB565},
    {PVR2_RGB888, PixelFormat::RGB888},          {PVR2_I8, PixelFormat::I8},
    {PVR2_AI88, PixelFormat::AI88},              {PVR2_PVRTC2BPP_RGBA, PixelFormat::PVRTC2A},
    {PVR2_PVRTC4BPP_RGBA, PixelFormat::PVRTC4A}, {PVR2_BGRA8888, PixelFormat::BGRA8888},
    {PVR2_A8, PixelFormat::A8},
};

const std::pair<uint64_t, PixelFormat> v3_pixel_formathash_value[] = {
    {PVR3_PVRTC2BPP_RGB, PixelFormat::PVRTC2}, {PVR3_PVRTC2BPP_RGBA, PixelFormat::PVRTC2A},
    {PVR3_PVRTC4BPP_RGB, PixelFormat::PVRTC4}, {PVR3_PVRTC4BPP_RGBA, PixelFormat::PVRTC4A},
    {PVR3_ETC1, PixelFormat::ETC},             {PVR3_BGRA8888, PixelFormat::BGRA8888},
    {PVR3_RGBA8888, PixelFormat::RGBA8888},    {PVR3_RGBA4444, PixelFormat::RGBA4444},
    {PVR3_RGBA5551, PixelFormat::RGB5A1},      {PVR3_RGB565, PixelFormat::RGB565},
    {PVR3_RGB888, PixelFormat::RGB888},        {PVR3_A8, PixelFormat::A8},
    {PVR3_L8, PixelFormat::I8},                {PVR3_LA88, PixelFormat::AI88},
};

// Both maps are filled during static initialisation, so no PVR file may be loaded from another
// source file's static initialiser, which could run earlier.
const std::map<uint8_t, PixelFormat> v2_pixel_formathash(std::begin(v2_pixel_formathash_value),
                                                         std::end(v2_pixel_formathash_value));
const std::map<uint64_t, PixelFormat> v3_pixel_formathash(std::begin(v3_pixel_formathash_value),
                                                          std::end(v3_pixel_formathash_value));

const bool _PVRHaveAlphaPremultiplied = false;

uint32_t readLE32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t readLE64(const unsigned char* bytes) { return readLE32(bytes) | (uint64_t(readLE32(bytes + 4)) << 32); }

uint32_t readBE32(const unsigned char* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// BGRA8888 is the one format that depends on a device capability here; the others only need a row
// in the v3 table. Without a configuration BGRA8888 counts as unsupported.
bool testFormatForPvr3TCSupport(uint64_t format) {
    if (format == PVR3_BGRA8888) {
        const Configuration* configuration = Configuration::getInstance();
        return configuration != nullptr && configuration->supportsBGRA8888();
    }
    return v3_pixel_formathash.count(format) != 0;
}

bool supportsPVRTC() {
    const Configuration* configuration = Configuration::getInstance();
    return configuration != nullptr && configuration->supportsPVRTC();
}

// How a level's pixels are grouped into blocks.
enum class BlockKind { PVRTC2, PVRTC4, Pixel };

// Passed by value, because walkLevels halves width and height in its own copy as it goes down the
// levels.
struct LevelWalk {
    BlockKind kind;
    int bpp;
    int width;
    int height;
    // Bytes the walk may cover, and whether it stops there (v2) or runs levelCount levels (v3).
    int64_t limit;
    bool untilLimit;
    int levelCount;
};

int64_t levelSize(BlockKind kind, int bpp, int width, int height) {
    int64_t pixelsPerBlock = 1;
    int64_t across = width;
    int64_t down = height;
    if (kind == BlockKind::PVRTC2) {
        pixelsPerBlock = 32;
        across = width / 8;
        down = height / 4;
    } else if (kind == BlockKind::PVRTC4) {
        pixelsPerBlock = 16;
        across = width / 4;
        down = height / 4;
    }
    // PVRTC levels are at least 2 x 2 blocks. An 8 x 8 level at 4 bits a pixel is 2 x 2 blocks of
    // 8 bytes, 32 in all; at 2 bits it is 1 x 2 blocks, raised to 2 x 2, and again 32 bytes.
    return std::max<int64_t>(across, 2) * std::max<int64_t>(down, 2) * ((pixelsPerBlock * bpp) / 8);
}

// Bytes a level truly needs: PVRTC blocks are whole (2 x 2 at least), pixels are not.
int64_t presentSize(BlockKind kind, int bpp, int width, int height) {
    if (kind != BlockKind::Pixel) {
        return levelSize(kind, bpp, width, height);
    }
    // The multiplication runs in 64 bits and the bits round up to whole bytes: 5 x 3 pixels of 16
    // bits are 240 bits, 30 bytes.
    return (int64_t(width) * height * bpp + 7) / 8;
}

// Records where each level lies in data; returns the number of levels whose bytes are all there,
// never more than MIPMAP_MAX. A level's length is its computed size cut to the bytes that remain.
int walkLevels(LevelWalk walk, unsigned char* data, _MipmapInfo* levels) {
    // The upper bound is there because offsets and lengths are stored as int; a negative limit
    // becomes 0, which yields no levels.
    const int64_t limit = std::min<int64_t>(std::max<int64_t>(walk.limit, 0), INT_MAX);
    int64_t offset = 0;
    int count = 0;
    while (count < MIPMAP_MAX && (walk.untilLimit ? offset < limit : count < walk.levelCount) &&
           presentSize(walk.kind, walk.bpp, walk.width, walk.height) <= limit - offset) {
        // For 4 x 4 RGBA8888 pixels in 84 bytes the levels take 64, 16 and 4 bytes. levelSize
        // gives 16 for the last, 1 x 1 level, but only 4 bytes remain and presentSize asks for no
        // more, so it is kept with length 4.
        const int64_t length = std::min(levelSize(walk.kind, walk.bpp, walk.width, walk.height), limit - offset);
        levels[count].address = data + offset;
        levels[count].offset = int(offset);
        levels[count].len = int(length);
        ++count;
        offset += length;
        // Sides stop at 1 and never reach 0, so it is the bytes or the level count that end the
        // walk, not the size.
        walk.width = std::max(walk.width >> 1, 1);
        walk.height = std::max(walk.height >> 1, 1);
    }
    return count;
}

// A container without a size, or whose data holds not even its first level, has nothing to show.
bool hasSizeAndLevels(const char* decoder, int width, int height, int levels) {
    // Tested before the level count, because an uncompressed level with a zero side needs no bytes
    // and could still have been counted.
    if (width == 0 || height == 0) {
        log("%s: WARNING: the image has no size", decoder);
        return false;
    }
    if (levels == 0) {
        log("%s: WARNING: the data holds no whole level", decoder);
        return false;
    }
    return true;
}

// The default is safe to reach only with uncompressed codes; the loader has already refused codes
// that are not in the v2 table.
BlockKind v2BlockKind(uint8_t format) {
    switch (format) {
    case PVR2_PVRTC2BPP_RGBA:
        return BlockKind::PVRTC2;
    case PVR2_PVRTC4BPP_RGBA:
        return BlockKind::PVRTC4;
    default:
        return BlockKind::Pixel;
    }
}

BlockKind v3BlockKind(uint64_t format) {
    switch (format) {
    case PVR3_PVRTC2BPP_RGB:
    case PVR3_PVRTC2BPP_RGBA:
        return BlockKind::PVRTC2;
    case PVR3_PVRTC4BPP_RGB:
    case PVR3_PVRTC4BPP_RGBA:
    case PVR3_ETC1:
        return BlockKind::PVRTC4;
    default:
        return BlockKind::Pixel;
    }
}

// The device format of a container format and its table row; null when there is no row.
const Image::PixelFormatInfo* deviceRow(PixelFormat mapped, PixelFormat* device) {
    *device = getDevicePixelFormat(mapped);
    // Null also when the device format itself has no row, so such a mapping is refused in the same
    // way as an unknown code.
    return Image::findPixelFormatInfo(*device);
}

} // namespace

bool Image::isPvr(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kHeaderSize) {
        return false;
    }
    // Version 2 keeps its mark in bytes 44 to 47, version 3 at the very start; the length test
    // above covers both reads.
    return std::memcmp(data + 44, gPVRTexIdentifier, 4) == 0 || readBE32(data) == kPVR3Version;
}

bool Image::initWithPVRData(const unsigned char* data, int64_t dataLen) {
    // A version 2 file that fails at any point is also offered to the v3 loader, so its own log
    // line is normally followed by one about a version mismatch.
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kHeaderSize || std::memcmp(data + 44, gPVRTexIdentifier, 4) != 0) {
        return false;
    }
    // Version 2 takes this from a constant, while version 3 reads it from the header's flags.
    _hasPremultipliedAlpha = _PVRHaveAlphaPremultiplied;

    const uint32_t flags = readLE32(data + 16);
    // The format code is the low byte of the flags word; the bits above it are options such as the
    // flip bit tested next.
    const uint8_t format = uint8_t(flags & 0xFF);
    // A flipped image only causes a warning and is loaded as it is.
    if ((flags & 0x10000) != 0) {
        log("initWithPVRv2Data: WARNING: Image is flipped. Regenerate it using PVRTexTool");
    }
    const uint32_t width = readLE32(data + 8);
    const uint32_t height = readLE32(data + 4);
    const Configuration* configuration = Configuration::getInstance();
    // A side passes when nextPOT returns it unchanged. Without a configuration this test is
    // skipped, and the v3 loader does not make it.
    if (configuration != nullptr && !configuration->supportsNPOT() &&
        (int(width) != utils::nextPOT(int(width)) || int(height) != utils::nextPOT(int(height)))) {
        log("initWithPVRv2Data: ERROR: Loading an NPOT texture (%dx%d) but is not supported on this device",
            int(width), int(height));
        return false;
    }

    const auto mapped = v2_pixel_formathash.find(format);
    PixelFormat device = PixelFormat::NONE;
    const PixelFormatInfo* row = mapped != v2_pixel_formathash.end() ? deviceRow(mapped->second, &device) : nullptr;
    if (row == nullptr) {
        log("initWithPVRv2Data: WARNING: Unsupported PVR Pixel Format: 0x%02X. Re-encode it with a OpenGL pixel "
            "format variant",
            format);
        return false;
    }
    _renderFormat = device;
    // Cleared early so that the exits before the walk do not report levels of an earlier image.
    _numberOfMipmaps = 0;
    // The header's unsigned values are tested before they are narrowed to the int members.
    if (!fitsSideLimit(width, height)) {
        return false;
    }
    _width = int(width);
    _height = int(height);
    const uint32_t dataLength = readLE32(data + 20);

    if (!supportsPVRTC()) {
        return false;
    }
    if (dataLen == kHeaderSize) {
        log("initWithPVRv2Data: WARNING: no pixel data after the header");
        return false;
    }
    if (!copyPayload(data + kHeaderSize, dataLen - kHeaderSize)) {
        return false;
    }
    if (format == PVR2_BGRA8888 && (configuration == nullptr || !configuration->supportsBGRA8888())) {
        log("initWithPVRv2Data: Image. BGRA8888 not supported on this device");
        return false;
    }
    // The walk stays inside the copied bytes and the 16 level entries whatever the header claims.
    const LevelWalk walk{v2BlockKind(format), row->bpp, _width, _height, std::min<int64_t>(dataLength, _dataLen), true, 0};
    // The level addresses refer to the image's own copy, so the caller's buffer may go away after
    // loading.
    _numberOfMipmaps = walkLevels(walk, _data, _mipmaps);
    return hasSizeAndLevels("initWithPVRv2Data", _width, _height, _numberOfMipmaps);
}

bool Image::initWithPVRv3Data(const unsigned char* data, int64_t dataLen) {
    if (dataLen < kHeaderSize) {
        return false;
    }
    if (readBE32(data) != kPVR3Version) {
        log("initWithPVRv3Data: WARNING: pvr file version mismatch");
        return false;
    }

    const uint64_t format = readLE64(data + 8);
    const auto mapped = v3_pixel_formathash.find(format);
    PixelFormat device = PixelFormat::NONE;
    // ETC1 blocks would be labelled with the uncompressed format the GPU lacks ETC1 for.
    const bool usable = testFormatForPvr3TCSupport(format) && mapped != v3_pixel_formathash.end() &&
                        mapped->second != PixelFormat::ETC;
    // A code that is unusable never reaches deviceRow, so the iterator is dereferenced only when
    // it points to an entry.
    const PixelFormatInfo* row = usable ? deviceRow(mapped->second, &device) : nullptr;
    if (row == nullptr) {
        log("initWithPVRv3Data: WARNING: Unsupported PVR Pixel Format: 0x%016llX. Re-encode it with a OpenGL pixel "
            "format variant",
            static_cast<unsigned long long>(format));
        return false;
    }
    _renderFormat = device;
    // Bit 1 of the flags word says that the colours are already multiplied by alpha.
    _hasPremultipliedAlpha = (readLE32(data + 4) & 0x02) != 0;

    const uint32_t width = readLE32(data + 28);
    const uint32_t height = readLE32(data + 24);
    if (!fitsSideLimit(width, height)) {
        return false;
    }
    _width = int(width);
    _height = int(height);
    if (!supportsPVRTC()) {
        return false;
    }

    const uint32_t metadataLength = readLE32(data + 48);
    // At least one byte must remain after the metadata: in a 152-byte file 99 bytes of metadata
    // pass and 100 do not. Comparing in 64 bits avoids wrapping, and this test keeps the payload
    // length below positive.
    if (metadataLength >= uint64_t(dataLen - kHeaderSize)) {
        log("initWithPVRv3Data: WARNING: %u bytes of metadata leave no pixel data", metadataLength);
        return false;
    }
    const uint32_t levelCount = readLE32(data + 44);
    // Refuses a count equal to MIPMAP_MAX as well. A count of 0 passes here, but then the walk
    // records nothing and hasSizeAndLevels turns the image down.
    if (levelCount >= uint32_t(MIPMAP_MAX)) {
        return false;
    }
    const int64_t start = kHeaderSize + metadataLength;
    if (!copyPayload(data + start, dataLen - start)) {
        return false;
    }
    const LevelWalk walk{v3BlockKind(format), row->bpp, _width, _height, _dataLen, false, int(levelCount)};
    // The result can be lower than the header's count: when the data ends early, the whole levels
    // before that point are kept, and the image loads as long as the first one is there.
    _numberOfMipmaps = walkLevels(walk, _data, _mipmaps);
    return hasSizeAndLevels("initWithPVRv3Data", _width, _height, _numberOfMipmaps);
}

} // namespace velamo
