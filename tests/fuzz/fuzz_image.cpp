// Decodes arbitrary bytes as an image, with every GPU capability answered yes so that each
// container path is reached: no read or write out of bounds, no leak, and a success leaves pixels
// that fit what the image reports.
#include "quiet_stdout.h"
#include "base/VLConfiguration.h"
#include "platform/VLImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Capability = velamo::Configuration::Capability;

void checkLevels(const velamo::Image& image) {
    const velamo::_MipmapInfo* levels = image.getMipmaps();
    if (image.getNumberOfMipmaps() < 0 || image.getNumberOfMipmaps() > velamo::MIPMAP_MAX) {
        std::abort();
    }
    for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
        if (levels[i].address == nullptr) {
            continue;
        }
        if (levels[i].offset < 0 || levels[i].len < 0 || levels[i].offset + int64_t(levels[i].len) > image.getDataLen()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The codec libraries write to stderr too: run with -close_fd_mask=3 to keep only libFuzzer's reports.
    fuzz::quietStdout();
    velamo::Configuration* configuration = velamo::Configuration::getInstance();
    for (Capability capability : {Capability::PVRTC, Capability::ETC2, Capability::S3TC, Capability::BGRA8888}) {
        configuration->overrideCapability(capability, true);
    }
    // Small limits keep each run fast; the checks are the same at any size.
    velamo::Image::setDecodeLimits(1024, 4 * 1024 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> input(data, data + size);
    auto* image = new velamo::Image();
    if (image->initWithImageData(input.data(), int64_t(input.size()))) {
        if (image->getData() == nullptr || image->getDataLen() <= 0) {
            std::abort();
        }
        volatile unsigned char sink = image->getData()[image->getDataLen() - 1];
        (void)sink;
        // Texture containers may hold fewer bytes than their levels claim; decoded pixels never do.
        const int bpp = image->getBitPerPixel();
        const bool container = image->getFileType() == velamo::Image::Format::PVR;
        if (!container && !image->isCompressed() && bpp > 0 &&
            image->getDataLen() < int64_t(image->getWidth()) * image->getHeight() * bpp / 8) {
            std::abort();
        }
        checkLevels(*image);
    }
    image->release();
    return 0;
}
