#pragma once

// The jsb functions loadImage and saveImageData: images read from files and data URLs, decoded on the
// decoding pool and handed to scripts as image info objects; script pixels written as PNG or JPEG.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velamo {
class Image;
class Scheduler;
class ThreadPool;
} // namespace velamo

// Defines loadImage and saveImageData on jsb. Loads decode on `pool`, which its owner releases at
// engine cleanup; loads that find it gone are dropped.
bool jsb_register_image_functions(se::Object* jsbObj, const std::weak_ptr<velamo::ThreadPool>& pool);

// Finished loads reach their callbacks through the engine scheduler attached at the time (none:
// dropped). Ends the remote loads in flight; the application calls it before its scheduler goes.
void jsb_end_image_downloads();

// The load behind jsb.loadImage; false when it failed before anything was queued.
bool jsb_global_load_image(const std::string& path, const se::Value& callback);

SE_DECLARE_FUNC_ENTRY(js_loadImage);
SE_DECLARE_FUNC_ENTRY(js_saveImageData);

// A decoded image as scripts receive it: RGBA, RGBA4444, RGB5A1, RGB565 or compressed data as decoded,
// other 8-bit layouts expanded to RGBA.
struct ImageInfo {
    uint32_t length = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Into the image, or into ownedData after an expansion; null when the layout could not be expanded.
    const unsigned char* data = nullptr;
    uint32_t glFormat = 0x1908;         // GL_RGBA
    uint32_t glInternalFormat = 0x1908; // GL_RGBA
    uint32_t glType = 0x1401;           // GL_UNSIGNED_BYTE
    uint8_t bpp = 0;
    uint8_t numberOfMipmaps = 0;
    bool hasAlpha = false;
    bool premultiplyAlpha = false;
    bool compressed = false;
    std::unique_ptr<unsigned char[]> ownedData;
};

// Any thread: the record of a decoded image, which must outlive it unless ownedData is set.
std::unique_ptr<ImageInfo> createImageInfo(const velamo::Image& image);

// Expansions to RGBA: `length` output bytes from source pixels of 1 (grey), 2 (grey, alpha) or 3 bytes.
std::unique_ptr<unsigned char[]> convertI2RGBA(uint32_t length, const unsigned char* data);
std::unique_ptr<unsigned char[]> convertIA2RGBA(uint32_t length, const unsigned char* data);
std::unique_ptr<unsigned char[]> convertRGB2RGBA(uint32_t length, const unsigned char* data);
