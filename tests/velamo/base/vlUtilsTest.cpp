/*
 * Checks the helpers that parse a double from text, round up to a power of two and read the wall
 * clock, mostly at their limits.
 */
#include "base/vlUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct AtofCase {
    const char* text;
    double expected;
};

void PrintTo(const AtofCase& c, std::ostream* os) {
    *os << (c.text ? c.text : "(null)");
}

class UtilsAtof : public ::testing::TestWithParam<AtofCase> {};

TEST_P(UtilsAtof, KeepsSevenPlacesAfterThePoint) {
    EXPECT_DOUBLE_EQ(velamo::utils::atof(GetParam().text), GetParam().expected);
}

// Cutting after seven places also removes an exponent behind them, so "1.2345678e3" stays
// 1.2345678, while "1.5e3" is short enough to keep its own.
INSTANTIATE_TEST_SUITE_P(Cases, UtilsAtof,
                         ::testing::Values(AtofCase{"3.14159265", 3.1415926}, AtofCase{"1.5e3", 1500.0},
                                           AtofCase{"12", 12.0}, AtofCase{nullptr, 0.0},
                                           AtofCase{"abc", 0.0}, AtofCase{"1.2345678e3", 1.2345678},
                                           AtofCase{"-0.25", -0.25}));

TEST(UtilsAtof, PointLateInTheTextLeavesItUncut) {
    // The point is character 249, so 255 characters leave room for six decimals; with one zero
    // fewer, seven fit.
    std::string text(248, '0');
    text += ".123456789";
    // Not cut after seven places; only the 255-character working copy limits it.
    EXPECT_DOUBLE_EQ(velamo::utils::atof(text.c_str()), 0.123456);
    std::string early = std::string(247, '0') + ".123456789";
    EXPECT_DOUBLE_EQ(velamo::utils::atof(early.c_str()), 0.1234567);
}

TEST(UtilsAtof, VeryLongTextIsReadWithinTheWorkingCopy) {
    // The first 255 characters are a 7 and 254 ones, about 7.1e254.
    std::string text = "7" + std::string(1000, '1');
    EXPECT_GT(velamo::utils::atof(text.c_str()), 7e254);
}

// Zero and negative input give 0, and powers of two stay as they are, up to 1 << 30, the largest
// an int holds.
TEST(UtilsNextPOT, Table) {
    const std::pair<int, int> cases[] = {{0, 0},     {-5, 0},      {1, 1},          {2, 2},
                                         {3, 4},     {5, 8},       {17, 32},        {1024, 1024},
                                         {1025, 2048}, {1 << 30, 1 << 30}, {INT32_MIN, 0}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(velamo::utils::nextPOT(in), out) << "nextPOT(" << in << ")";
    }
}

TEST(UtilsGettime, IsWallClockSeconds) {
    const double t = velamo::utils::gettime();
    // The bounds rule out milliseconds and a clock that counts from system start.
    EXPECT_GT(t, 1.6e9);
    EXPECT_LT(t, 1e10);
}

} // namespace
