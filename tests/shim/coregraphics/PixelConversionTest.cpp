/*
 * Checks shim::copyToRGBA, which turns stored 0xAARRGGBB words into bytes in R, G, B, A order and
 * can divide the colour by alpha on the way. Single pixels are compared with literal values and
 * with a float formula; rows are then compared with the values put in or with the same pixels
 * converted one at a time. The long-row test therefore proves only agreement with the single-pixel
 * path, and relies on the earlier tests for that path being right.
 */
#include "shim/coregraphics/PixelConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Rgba = std::array<unsigned, 4>;

// One pixel as the bitmap context stores it: a native 32-bit word 0xAARRGGBB.
std::vector<unsigned char> storedPixel(unsigned r, unsigned g, unsigned b, unsigned a) {
    // Each component must be in 0..255, since a larger one would spill into the channel above it.
    // Copying the word with memcpy keeps the machine's byte order, so a little-endian machine
    // holds B, G, R, A in memory.
    const uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &word, 4);
    return bytes;
}

Rgba convert(const std::vector<unsigned char>& pixel, bool unpremultiply) {
    unsigned char out[4] = {};
    shim::copyToRGBA(pixel.data(), pixel.size(), out, unpremultiply);
    return {out[0], out[1], out[2], out[3]};
}

TEST(PixelConversion, UnpremultipliesAsTheDeliveryPromises) {
    struct Case {
        Rgba stored;
        Rgba delivered;
    };
    // Results are cut off, not rounded: 64 / 128 * 255 is 127.5 and gives 127, and 32 gives 63.75,
    // so 63. In the last case 10 / 16 * 255 is 159.375, while 255 / 16 * 255 is about 4064 and
    // stops at 255.
    const Case cases[] = {
        {{64, 32, 0, 128}, {127, 63, 0, 128}},
        {{1, 1, 1, 2}, {127, 127, 127, 2}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        // Colour above alpha cannot come from drawing, but must not wrap.
        {{255, 10, 0, 16}, {255, 159, 0, 16}},
    };
    for (const Case& c : cases) {
        const auto pixel = storedPixel(c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
        EXPECT_EQ(convert(pixel, true), c.delivered) << c.stored[0] << "," << c.stored[3];
        EXPECT_EQ(convert(pixel, false), c.stored);
    }
}

TEST(PixelConversion, TableAgreesWithTheSinglePrecisionFormulaForEveryValue) {
    // Alpha starts at 1 because the formula divides by it; alpha 0 has its own case above.
    // Dividing before multiplying is part of the expectation, as another order can round
    // differently in single precision and land on the other side of a whole number.
    for (unsigned a = 1; a < 256; ++a) {
        for (unsigned c = 0; c < 256; ++c) {
            const float straight = static_cast<float>(c) / static_cast<float>(a) * 255.0f;
            const unsigned expected = straight >= 255.0f ? 255u : static_cast<unsigned>(straight);
            ASSERT_EQ(convert(storedPixel(c, 0, 0, a), true)[0], expected) << "c=" << c << " a=" << a;
        }
    }
}

TEST(PixelConversion, ConvertsEveryWholePixelOfARow) {
    std::vector<unsigned char> row;
    for (unsigned i = 0; i < 5; ++i) {
        // Opaque alpha leaves the colours unchanged, and the factors 1, 2 and 3 make swapped
        // channels or shifted pixels show.
        const auto pixel = storedPixel(i, 2 * i, 3 * i, 255);
        row.insert(row.end(), pixel.begin(), pixel.end());
    }
    std::vector<unsigned char> out(row.size(), 0xee);
    shim::copyToRGBA(row.data(), row.size(), out.data(), true);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(out[4 * i], i);
        EXPECT_EQ(out[4 * i + 1], 2 * i);
        EXPECT_EQ(out[4 * i + 2], 3 * i);
        EXPECT_EQ(out[4 * i + 3], 255);
    }
}

// Long rows go through in blocks: every mix of clear, opaque and translucent pixels, at every
// position of a block and in the tail, converts as the same pixel does alone.
TEST(PixelConversion, LongRowsConvertAsEachPixelAlone) {
    std::vector<unsigned char> row;
    const unsigned alphas[] = {0, 255, 128, 0, 0, 1, 255, 254, 37};
    // 203 is odd, so blocks of any even number of pixels leave a tail.
    for (unsigned i = 0; i < 203; ++i) {
        const unsigned a = alphas[(i * i + i / 7) % 9];
        // Red and green stay at or below alpha, as drawing would leave them. Blue ranges over
        // 0..255, so it can exceed alpha and reach the clamp within a block too.
        const auto pixel = storedPixel((i * 7) % (a + 1), (i * 13) % (a + 1), (i * 29) % 256, a);
        row.insert(row.end(), pixel.begin(), pixel.end());
    }
    for (const bool unpremultiply : {true, false}) {
        // The three extra bytes are too few for a pixel. The 0xee fill shows a write past the last
        // whole one.
        std::vector<unsigned char> out(row.size() + 3, 0xee);
        shim::copyToRGBA(row.data(), row.size() + 3, out.data(), unpremultiply);
        for (size_t i = 0; i < row.size(); i += 4) {
            const std::vector<unsigned char> pixel(row.begin() + long(i), row.begin() + long(i) + 4);
            const Rgba alone = convert(pixel, unpremultiply);
            ASSERT_EQ((Rgba{out[i], out[i + 1], out[i + 2], out[i + 3]}), alone) << "pixel " << i / 4;
        }
        EXPECT_EQ(out[row.size()], 0xee) << "a partial pixel is left alone";
    }
}

} // namespace
