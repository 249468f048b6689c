/*
 * Records a copy of each bitmap that a canvas hands to its update callback, and offers helpers
 * that read a pixel from such a copy, test it for being all zero, and build fixture paths.
 */
#pragma once

#include "base/VLData.h"
#include "platform/CanvasRenderingContext2D.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace velamo_test {

using Rgba = std::array<int, 4>;

// Keeps every bitmap a canvas delivers.
class Deliveries {
public:
    // The callback captures this, so the recorder must stay at its address for as long as the
    // canvas can still deliver.
    explicit Deliveries(velamo::CanvasRenderingContext2D& canvas) {
        canvas.setCanvasBufferUpdatedCallback([this](const velamo::CanvasRenderingContext2D::Bitmap& bitmap) {
            _bitmaps.emplace_back(bitmap.size());
            bitmap.copyTo(_bitmaps.back().data());
        });
    }

    size_t count() const { return _bitmaps.size(); }
    // Needs at least one delivery; the next one may reallocate the outer vector and end the
    // reference.
    const std::vector<unsigned char>& last() const { return _bitmaps.back(); }
    const std::vector<unsigned char>& at(size_t i) const { return _bitmaps.at(i); }

private:
    std::vector<std::vector<unsigned char>> _bitmaps;
};

inline Rgba pixelAt(const std::vector<unsigned char>& bitmap, int width, int x, int y) {
    // Rows are packed at four bytes a pixel: width 200, x 3, y 2 gives byte 1612.
    const size_t i = static_cast<size_t>((y * width + x) * 4);
    return {bitmap[i], bitmap[i + 1], bitmap[i + 2], bitmap[i + 3]};
}

inline bool blank(const std::vector<unsigned char>& bitmap) {
    for (unsigned char byte : bitmap) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

inline std::string fixture(const std::string& relative) {
    const char* root = std::getenv("VELAMO_FIXTURES");
    return std::string(root != nullptr ? root : "tests/fixtures") + "/" + relative;
}

} // namespace velamo_test
