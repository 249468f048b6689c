/*
 * Pins the stored values of the math and colour types: what default construction gives, the order
 * in which constructors fill the fields, and the contents of the named constants. Values are
 * compared with exact equality and no tolerance, so a constant that is merely close fails. The
 * longer checks run over tables whose rows refer to the constants themselves, so covering another
 * constant takes one more row. The tests share no state and can run in any order.
 */
#include "base/vlTypes.h"
#include "math/Mat4.h"
#include "math/VLGeometry.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using velamo::Color3B;
using velamo::Color4B;
using velamo::Color4F;

TEST(MathValues, DefaultConstructionIsZeroAndConstructorsStoreFieldsUnchanged) {
    const velamo::Vec2 v2;
    EXPECT_EQ(v2.x, 0.0f);
    EXPECT_EQ(v2.y, 0.0f);
    const velamo::Vec4 v4;
    EXPECT_EQ(v4.x + v4.y + v4.z + v4.w, 0.0f);
    const velamo::Size size;
    EXPECT_EQ(size.width, 0.0f);
    EXPECT_EQ(size.height, 0.0f);

    // Signs, fractions and a value above 255 show that nothing is clamped, rounded or reordered.
    // The numbers are exact in binary, so equality is fair to ask for.
    const velamo::Vec4 insets(1.5f, -2.0f, 300.0f, 4.25f);
    EXPECT_EQ(insets.x, 1.5f);
    EXPECT_EQ(insets.y, -2.0f);
    EXPECT_EQ(insets.z, 300.0f);
    EXPECT_EQ(insets.w, 4.25f);
    const velamo::Vec3 v3(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(v3.z, 9.0f);
}

TEST(MathValues, Mat4TakesRowsAndStoresColumns) {
    const velamo::Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The argument at row r and column c is stored at position c * 4 + r. The first row 1, 2, 3, 4
    // therefore lands at positions 0, 4, 8 and 12, and the 7 (row 1, column 2) at position 9.
    const std::array<float, 16> expected = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], expected[i]) << "position " << i;
    }
    for (int i = 0; i < 16; ++i) {
        // The diagonal of a 4 by 4 matrix sits at positions 0, 5, 10 and 15, the multiples of 5
        // below 16, whether rows or columns are stored first.
        EXPECT_EQ(velamo::Mat4::IDENTITY.m[i], i % 5 == 0 ? 1.0f : 0.0f) << "position " << i;
        EXPECT_EQ(velamo::Mat4::ZERO.m[i], 0.0f);
    }
}

TEST(MathValues, RectKeepsNegativeExtents) {
    // Negative extents must come back as given: the origin is not moved to the opposite corner to
    // make the width and height positive.
    const velamo::Rect rect(10.0f, -20.0f, -30.0f, -0.5f);
    EXPECT_EQ(rect.origin.x, 10.0f);
    EXPECT_EQ(rect.origin.y, -20.0f);
    EXPECT_EQ(rect.size.width, -30.0f);
    EXPECT_EQ(rect.size.height, -0.5f);
    EXPECT_EQ(velamo::Rect::ZERO.size.width, 0.0f);
}

TEST(MathValues, NamedVectorsHoldTheirValues) {
    struct Case {
        const velamo::Vec2& value;
        float x, y;
    };
    // The anchors have y growing upward, so the top ones hold y = 1 and the bottom ones y = 0.
    // MIDDLE puts 0.5 on the axis that the rest of the name leaves open: ANCHOR_MIDDLE_RIGHT is
    // (1, 0.5) and ANCHOR_MIDDLE_TOP is (0.5, 1).
    const Case cases[] = {
        {velamo::Vec2::ZERO, 0, 0},
        {velamo::Vec2::ONE, 1, 1},
        {velamo::Vec2::UNIT_X, 1, 0},
        {velamo::Vec2::UNIT_Y, 0, 1},
        {velamo::Vec2::ANCHOR_MIDDLE, 0.5f, 0.5f},
        {velamo::Vec2::ANCHOR_BOTTOM_LEFT, 0, 0},
        {velamo::Vec2::ANCHOR_TOP_LEFT, 0, 1},
        {velamo::Vec2::ANCHOR_BOTTOM_RIGHT, 1, 0},
        {velamo::Vec2::ANCHOR_TOP_RIGHT, 1, 1},
        {velamo::Vec2::ANCHOR_MIDDLE_RIGHT, 1, 0.5f},
        {velamo::Vec2::ANCHOR_MIDDLE_LEFT, 0, 0.5f},
        {velamo::Vec2::ANCHOR_MIDDLE_TOP, 0.5f, 1},
        {velamo::Vec2::ANCHOR_MIDDLE_BOTTOM, 0.5f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.x, c.x);
        EXPECT_EQ(c.value.y, c.y);
    }
    EXPECT_EQ(velamo::Vec3::UNIT_Z.z, 1.0f);
    EXPECT_EQ(velamo::Vec3::UNIT_Z.x + velamo::Vec3::UNIT_Z.y, 0.0f);
    EXPECT_EQ(velamo::Vec3::ONE.y, 1.0f);
    EXPECT_EQ(velamo::Vec4::UNIT_W.w, 1.0f);
    EXPECT_EQ(velamo::Vec4::UNIT_W.x + velamo::Vec4::UNIT_W.y + velamo::Vec4::UNIT_W.z, 0.0f);
    EXPECT_EQ(velamo::Vec4::UNIT_Z.z, 1.0f);
}

// A default colour has alpha 0 and the named black has alpha 1, so code that needs an opaque black
// has to name it.
TEST(ColourValues, DefaultColor4FIsTransparentUnlikeNamedBlack) {
    const Color4F colour;
    EXPECT_EQ(colour.a, 0.0f);
    EXPECT_EQ(Color4F::BLACK.a, 1.0f);
    EXPECT_EQ(Color4F::BLACK.r + Color4F::BLACK.g + Color4F::BLACK.b, 0.0f);
    // Components outside 0 to 1 survive construction, so code that needs that range has to clamp
    // for itself.
    const Color4F unclamped(2.0f, -1.0f, 0.25f, 7.0f);
    EXPECT_EQ(unclamped.r, 2.0f);
    EXPECT_EQ(unclamped.g, -1.0f);
    EXPECT_EQ(unclamped.a, 7.0f);
}

TEST(ColourValues, ByteColoursShareNamesAndFourByteOnesAreOpaque) {
    struct Case {
        const Color3B& rgb;
        const Color4B& rgba;
        int r, g, b;
    };
    const Case cases[] = {
        {Color3B::WHITE, Color4B::WHITE, 255, 255, 255},   {Color3B::YELLOW, Color4B::YELLOW, 255, 255, 0},
        {Color3B::GREEN, Color4B::GREEN, 0, 255, 0},       {Color3B::BLUE, Color4B::BLUE, 0, 0, 255},
        {Color3B::RED, Color4B::RED, 255, 0, 0},           {Color3B::MAGENTA, Color4B::MAGENTA, 255, 0, 255},
        {Color3B::BLACK, Color4B::BLACK, 0, 0, 0},         {Color3B::ORANGE, Color4B::ORANGE, 255, 127, 0},
        {Color3B::GRAY, Color4B::GRAY, 166, 166, 166},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rgb.r, c.r);
        EXPECT_EQ(c.rgb.g, c.g);
        EXPECT_EQ(c.rgb.b, c.b);
        EXPECT_EQ(c.rgba.r, c.r);
        EXPECT_EQ(c.rgba.g, c.g);
        EXPECT_EQ(c.rgba.b, c.b);
        // Alpha has no column in the table because it is 255 in every row, black included.
        EXPECT_EQ(c.rgba.a, 255);
    }
}

TEST(ColourValues, FloatColoursHoldTheirValues) {
    struct Case {
        const Color4F& colour;
        float r, g, b;
    };
    // These are not exact conversions of the byte constants: 0.5 * 255 is 127.5 where the byte
    // orange has 127, and 0.65 * 255 is 165.75 where the byte gray has 166. Neither table can be
    // computed from the other without choosing a rounding.
    const Case cases[] = {
        {Color4F::WHITE, 1, 1, 1}, {Color4F::YELLOW, 1, 1, 0},   {Color4F::GREEN, 0, 1, 0},
        {Color4F::BLUE, 0, 0, 1},  {Color4F::RED, 1, 0, 0},      {Color4F::MAGENTA, 1, 0, 1},
        {Color4F::BLACK, 0, 0, 0}, {Color4F::ORANGE, 1, 0.5f, 0}, {Color4F::GRAY, 0.65f, 0.65f, 0.65f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour.r, c.r);
        EXPECT_EQ(c.colour.g, c.g);
        EXPECT_EQ(c.colour.b, c.b);
        EXPECT_EQ(c.colour.a, 1.0f);
    }
    EXPECT_EQ(velamo::Color3F::BLACK.r + velamo::Color3F::BLACK.g + velamo::Color3F::BLACK.b, 0.0f);
    EXPECT_TRUE(velamo::STD_STRING_EMPTY.empty());
}

} // namespace
