/*
 * Saves an image's pixels as PNG or JPEG, chosen by the file name. Alpha is stripped into a
 * scratch buffer when the output will not carry it, and the encoded file is committed only if the
 * encoder succeeds.
 */
#include "platform/VLImage.h"

#include "base/VLLog.h"
#include "shim/foundation/ReplacingFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velamo {

namespace {

// The scratch buffer comes from malloc, so it must go back through free and not delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Ignores case, so "Shot.PNG" counts as PNG; a name without ".png" is written as JPEG.
bool containsPngSuffix(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find(".png") != std::string::npos;
}

// The colour bytes of RGBA pixels; alpha is dropped, not blended.
std::unique_ptr<unsigned char, FreeDeleter> dropAlpha(const unsigned char* rgba, int64_t pixels) {
    std::unique_ptr<unsigned char, FreeDeleter> rgb(static_cast<unsigned char*>(std::malloc(size_t(pixels) * 3)));
    if (rgb != nullptr) {
        unsigned char* out = rgb.get();
        for (int64_t i = 0; i < pixels; ++i, rgba += 4, out += 3) {
            out[0] = rgba[0];
            out[1] = rgba[1];
            out[2] = rgba[2];
        }
    }
    return rgb;
}

} // namespace

bool Image::saveToFile(const std::string& filename, bool isToRGB) {
    const bool rgba = _renderFormat == PixelFormat::RGBA8888;
    if ((!rgba && _renderFormat != PixelFormat::RGB888) || _data == nullptr || _width <= 0 || _height <= 0) {
        return false;
    }
    const bool png = containsPngSuffix(filename);
    // Alpha survives only from an RGBA source into a PNG without isToRGB. RGB888 pixels go to the
    // encoder uncopied.
    const bool writeAlpha = rgba && png && !isToRGB;

    std::unique_ptr<unsigned char, FreeDeleter> scratch;
    const unsigned char* pixels = _data;
    if (rgba && !writeAlpha) {
        // Widened before multiplying, so a large width times height does not overflow int.
        scratch = dropAlpha(_data, int64_t(_width) * _height);
        if (scratch == nullptr) {
            return false;
        }
        pixels = scratch.get();
    }

    shim::ReplacingFile out(filename);
    if (out.file() == nullptr) {
        log("Image: cannot save \"%s\": %s", filename.c_str(), out.error().c_str());
        return false;
    }
    const bool encoded = png ? savePng(out.file(), writeAlpha, pixels) : saveJpg(out.file(), pixels);
    return encoded && out.commit();
}

} // namespace velamo
