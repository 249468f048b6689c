/*
 * Exercises an off-screen OpenGL ES surface: its context version, the make-up of its framebuffer,
 * reading back, resizing, and several surfaces living side by side. A new surface is left current
 * with its framebuffer bound, so the plain GL calls in the tests act on the surface made last.
 * Tests that change that state do so to see whether the surface copes and restores it.
 */
#include "shim/eagl/GLSurface.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using shim::GLSurface;
using shim::HeadlessGLContext;

// Both creation steps share one error string. If the context fails, GLSurface::create gets null
// and leaves the string alone, so the context's reason is the one printed. A failure here does not
// end the calling test, so callers assert on the result before using it.
std::unique_ptr<GLSurface> makeSurface(int width, int height) {
    std::string error;
    auto surface = GLSurface::create(HeadlessGLContext::create(&error), width, height, &error);
    EXPECT_TRUE(surface) << error;
    return surface;
}

// A query that GL rejects leaves the value at -1, which no test expects.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

void clearTo(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(HeadlessGLContext, GivesATrueES2ContextUnlessTheUserChoseAVersion) {
    const char* chosen = std::getenv("MESA_GLES_VERSION_OVERRIDE");
    // Copied before the surface is made, because creating it may set the variable and make the
    // pointer from getenv stale. Unset and empty both become "", meaning the user made no choice.
    const std::string before = chosen != nullptr ? chosen : "";
    auto surface = makeSurface(4, 4);
    ASSERT_TRUE(surface);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (before.empty() || before == "2.0") {
        // rfind from position 0 is a prefix test, as the driver may add its own text after the
        // version.
        EXPECT_EQ(version.rfind("OpenGL ES 2.0", 0), 0u) << version;
        EXPECT_STREQ(std::getenv("MESA_GLES_VERSION_OVERRIDE"), "2.0");
    } else {
        EXPECT_EQ(std::getenv("MESA_GLES_VERSION_OVERRIDE"), before);
    }
}

TEST(GLSurface, MainFramebufferIsOurOwnCompleteRGBA8WithD24S8) {
    auto surface = makeSurface(40, 30);
    ASSERT_TRUE(surface);
    EXPECT_NE(surface->framebuffer(), 0u);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(surface->framebuffer()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(integer(GL_RED_BITS), 8);
    EXPECT_EQ(integer(GL_GREEN_BITS), 8);
    EXPECT_EQ(integer(GL_BLUE_BITS), 8);
    EXPECT_EQ(integer(GL_ALPHA_BITS), 8);
    EXPECT_EQ(integer(GL_DEPTH_BITS), 24);
    EXPECT_EQ(integer(GL_STENCIL_BITS), 8);
    GLint attached = 0;
    // The bit counts alone would not show that the stencil lives in the same renderbuffer the
    // surface hands out for depth.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(attached, static_cast<GLint>(surface->depthStencilRenderbuffer()));
    GLint width = 0;
    // The width query below answers for the bound renderbuffer, so the colour one has to be bound
    // first.
    glBindRenderbuffer(GL_RENDERBUFFER, surface->colorRenderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLSurface, ReadPixelsGivesTopRowFirstAndLeavesTheGamesReadStateAlone) {
    auto surface = makeSurface(3, 4);
    ASSERT_TRUE(surface);
    clearTo(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 2, 3, 2); // GL counts rows from the bottom: this is the top half
    clearTo(1, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    // Neither setting suits the read: framebuffer 0 is not the surface's own, and with an
    // alignment of 8 the 12-byte rows would be padded to 16. readPixels has to use its own values
    // and put these back, as the end of the test checks.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);

    const std::vector<uint8_t> pixels = surface->readPixels();

    ASSERT_EQ(pixels.size(), 3u * 4u * 4u);
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t blue[4] = {0, 0, 255, 255};
    EXPECT_EQ(std::memcmp(&pixels[0], red, 4), 0);
    // Offsets are (row * width + column) * 4, so this is the last pixel of the second row, at byte
    // 20. With the rows upside down it would be blue.
    EXPECT_EQ(std::memcmp(&pixels[(1 * 3 + 2) * 4], red, 4), 0);
    EXPECT_EQ(std::memcmp(&pixels[(2 * 3) * 4], blue, 4), 0);
    EXPECT_EQ(std::memcmp(&pixels[(3 * 3 + 2) * 4], blue, 4), 0);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
}

TEST(GLSurface, ResizeGivesStorageOfTheNewSizeAndRefusesImpossibleSizes) {
    auto surface = makeSurface(8, 8);
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->resize(64, 16));
    EXPECT_EQ(surface->readPixels().size(), 64u * 16u * 4u);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(surface->framebuffer()));

    const GLint largest = integer(GL_MAX_RENDERBUFFER_SIZE);
    // Zero, negative and one above the driver's limit. A refused resize must leave the earlier
    // 64x16 storage in place and complete.
    for (auto size : {std::make_pair(0, 10), std::make_pair(10, -1), std::make_pair(largest + 1, 1)}) {
        EXPECT_FALSE(surface->resize(size.first, size.second)) << size.first << "x" << size.second;
    }
    EXPECT_EQ(surface->width(), 64);
    EXPECT_EQ(surface->height(), 16);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST(GLSurface, SurfacesLiveIndependentlyOfEachOther) {
    auto first = makeSurface(2, 2);
    auto second = makeSurface(2, 2);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->isCurrent());
    EXPECT_FALSE(first->isCurrent());

    // The first one going must not take the shared display, and with it the second, along.
    first.reset();
    // GL calls go to whichever context is current on the thread, so the second is selected again
    // once the first is gone.
    ASSERT_TRUE(second->makeCurrent());
    clearTo(0, 1, 0, 1);
    EXPECT_TRUE(second->present());
    const std::vector<uint8_t> pixels = second->readPixels();
    ASSERT_EQ(pixels.size(), 16u);
    // Byte 1 is the green of the first pixel, the only colour channel this clear sets.
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // And after the last one, a new one can still be made.
    second.reset();
    auto third = makeSurface(2, 2);
    ASSERT_TRUE(third);
    clearTo(1, 1, 1, 1);
    EXPECT_EQ(third->readPixels()[0], 255);
}

TEST(GLSurface, CreationWithoutAContextFails) {
    // The preset text shows that a null context leaves the caller's string untouched, which
    // makeSurface depends on to report why the context failed.
    std::string error = "kept";
    EXPECT_FALSE(GLSurface::create(nullptr, 4, 4, &error));
    EXPECT_EQ(error, "kept");
}

TEST(GLSurface, CreationAtAnImpossibleSizeFailsWithAReason) {
    std::string error;
    EXPECT_FALSE(GLSurface::create(HeadlessGLContext::create(&error), 0, 4, &error));
    EXPECT_EQ(error, "GL: cannot make a complete 0x4 framebuffer");
}

} // namespace
