/*
 * Checks the function that turns OpenGL error, status and target codes into their names for
 * messages. Listed codes must give the exact name and print nothing; others give a placeholder and
 * one warning line.
 */
#include "renderer/gfx/GFXUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <ostream>

namespace {

struct EnumCase {
    GLenum value;
    const char* name;
};
// GoogleTest finds this by argument lookup and prints the constant's name for a case; without it,
// the struct would appear as raw bytes.
void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.name; }

class GlEnumName : public testing::TestWithParam<EnumCase> {};

TEST_P(GlEnumName, NamesErrorAndStatusCodesSilently) {
    testing::internal::CaptureStdout();
    EXPECT_STREQ(velamo::glEnumName(GetParam().value), GetParam().name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GlEnumName,
    testing::Values(EnumCase{0x0500, "GL_INVALID_ENUM"}, EnumCase{0x0501, "GL_INVALID_VALUE"},
                    EnumCase{0x0502, "GL_INVALID_OPERATION"}, EnumCase{0x0505, "GL_OUT_OF_MEMORY"},
                    EnumCase{0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"}, EnumCase{0x1702, "GL_TEXTURE"},
                    EnumCase{0x8CD6, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
                    EnumCase{0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
                    EnumCase{0x8CDD, "GL_FRAMEBUFFER_UNSUPPORTED"}, EnumCase{0x8D41, "GL_RENDERBUFFER"}));

// Covers 0 and 0x8CD5, which is GL_FRAMEBUFFER_COMPLETE, a success status outside the list. The
// value is printed in lower-case hexadecimal without a prefix.
TEST(GlEnumName, UnlistedValueIsReportedOnStandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_STREQ(velamo::glEnumName(0), "<GLenum?>");
    EXPECT_STREQ(velamo::glEnumName(0x8CD5), "<GLenum?>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "W/renderer (54): Unknown enum? 0\nW/renderer (54): Unknown enum? 8cd5\n");
}

} // namespace
