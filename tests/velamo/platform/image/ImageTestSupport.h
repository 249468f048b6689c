/*
 * Gives the image tests their shared tools: reading fixtures, decoding bytes into an owned image,
 * reading back pixels and mipmap tables, and writing integers into hand-built files. Bytes usually
 * flow from fixtureBytes through decode to pixelsOf or levelsOf, and the test compares the result
 * with a reference. The capture, capability and limit classes change process-wide state when built
 * and undo it when destroyed, so each has to be a local that outlives the code under test. Checks
 * inside the helpers are EXPECTs: they record a failure and let the helper run on.
 */
#pragma once

#include "velamo/platform/FileTestSupport.h"

#include "base/VLConfiguration.h"
#include "platform/VLImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velamo_test {

using Bytes = std::vector<unsigned char>;

// unique_ptr would call delete; this deleter gives the image up through its own release() instead.
struct ReleaseImage {
    void operator()(velamo::Image* image) const { image->release(); }
};
using ImagePtr = std::unique_ptr<velamo::Image, ReleaseImage>;

inline ImagePtr newImage() { return ImagePtr(new velamo::Image()); }

inline Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes fixtureBytes(const std::string& relative) {
    const Bytes bytes = toBytes(readFile(fixture(relative)));
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << relative;
    return bytes;
}

// After a failed decode with null data and length 0 the range is empty, so the result is an empty
// vector.
inline Bytes pixelsOf(const velamo::Image& image) {
    return Bytes(image.getData(), image.getData() + image.getDataLen());
}

// A decode through initWithImageData; the image whatever the outcome, which `ok` reports.
inline ImagePtr decode(const Bytes& bytes, bool* ok = nullptr) {
    ImagePtr image = newImage();
    const bool decoded = image->initWithImageData(bytes.data(), int64_t(bytes.size()));
    if (ok != nullptr) {
        *ok = decoded;
    }
    return image;
}

// One entry of an image's mipmap table.
struct Level {
    int offset;
    int len;
};

// The mipmap table; every entry with an address must point into the image's data at its offset,
// and one without must be empty.
inline std::vector<Level> levelsOf(const velamo::Image& image) {
    std::vector<Level> levels;
    for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
        const velamo::_MipmapInfo& info = image.getMipmaps()[i];
        if (info.address != nullptr) {
            EXPECT_EQ(info.address, image.getData() + info.offset) << "level " << i;
        } else {
            EXPECT_TRUE(info.offset == 0 && info.len == 0) << "level " << i << " has no address";
        }
        // Added even when a check above failed, so the table keeps one entry per mipmap and later
        // indexes still fit.
        levels.push_back({info.offset, info.len});
    }
    return levels;
}

MATCHER_P2(IsLevel, offset, len, "") { return arg.offset == offset && arg.len == len; }

// A netpbm file (P5, P6 or P7) as its header numbers and its samples.
struct Netpbm {
    int width = 0;
    int height = 0;
    int depth = 0;
    Bytes samples;
};

inline Netpbm readNetpbm(const std::string& relative) {
    const std::string text = readFile(fixture(relative));
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    Netpbm image;
    int maxval = 0;
    if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            std::string value;
            in >> value;
            if (key == "WIDTH") image.width = std::stoi(value);
            if (key == "HEIGHT") image.height = std::stoi(value);
            if (key == "DEPTH") image.depth = std::stoi(value);
            if (key == "MAXVAL") maxval = std::stoi(value);
        }
    } else {
        in >> image.width >> image.height >> maxval;
        image.depth = magic == "P5" ? 1 : 3;
    }
    // One byte per sample holds only for a maxval of 255; a larger one would take two bytes.
    EXPECT_EQ(maxval, 255) << relative;
    // Exactly one whitespace byte parts the header from the samples. Left in place, it would
    // become the first sample and shift all the others.
    in.get();
    const size_t start = size_t(in.tellg());
    image.samples = Bytes(text.begin() + std::ptrdiff_t(start), text.end());
    // The cast on the width makes the whole product size_t.
    EXPECT_EQ(image.samples.size(), size_t(image.width) * image.height * image.depth) << relative;
    return image;
}

// What the code under test wrote to stdout (the engine log) or stderr (the libraries). A failure
// reported while capturing is shown once the capture ends.
class CapturedOutput {
public:
    // googletest allows one capture per stream at a time, so two of these objects must not be
    // capturing at once.
    CapturedOutput() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
    }
    // Ends the captures even if the test never asked for the text; otherwise the next
    // CaptureStdout would abort.
    ~CapturedOutput() {
        if (!_taken) {
            take();
        }
    }
    // Runs once per object, since a capture can be fetched only once; the texts are kept for log()
    // and errors(). Output written later goes to the real streams.
    void take() {
        _stdout = ::testing::internal::GetCapturedStdout();
        _stderr = ::testing::internal::GetCapturedStderr();
        _taken = true;
        if (::testing::Test::HasFailure()) {
            std::fputs(_stdout.c_str(), stdout);
        }
    }
    // The first call ends both captures, so call it after the code under test has run.
    const std::string& log() {
        if (!_taken) take();
        return _stdout;
    }
    const std::string& errors() {
        if (!_taken) take();
        return _stderr;
    }

private:
    bool _taken = false;
    std::string _stdout;
    std::string _stderr;
};

// Forces GPU answers of the capability probe for one test.
class CapabilityOverride {
public:
    CapabilityOverride(velamo::Configuration::Capability capability, bool supported) {
        velamo::Configuration::getInstance()->overrideCapability(capability, supported);
    }
    // Clears all overrides, not just its own: with two objects alive, the first to go drops both
    // answers.
    ~CapabilityOverride() { velamo::Configuration::getInstance()->clearCapabilityOverrides(); }
    // A copy's destructor would clear the override while the original still needs it.
    CapabilityOverride(const CapabilityOverride&) = delete;
    CapabilityOverride& operator=(const CapabilityOverride&) = delete;
};

// Decode limits for one test.
class DecodeLimits {
public:
    DecodeLimits(int maxSide, int64_t maxBytes) { velamo::Image::setDecodeLimits(maxSide, maxBytes); }
    // Sets both limits to 0 rather than to what they were before, so nesting does not bring back
    // outer limits.
    ~DecodeLimits() { velamo::Image::setDecodeLimits(0, 0); }
    DecodeLimits(const DecodeLimits&) = delete;
    DecodeLimits& operator=(const DecodeLimits&) = delete;
};

// Low byte first: 0x1234 is stored as 0x34, 0x12. The caller must have sized the buffer, since
// operator[] checks nothing; this goes for the other put helpers too.
inline void putLE16(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

inline void putLE32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

inline void putBE16(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}

inline void putBE32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so the highest byte lands at the lowest index.
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
}

} // namespace velamo_test
