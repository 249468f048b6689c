// The window context on a real X server (Xvfb) with Mesa: what presenting shows, and what it
// leaves of the game's GL state.

#include "shim/window/WindowCapture.h"

#include "shim/eagl/GLSurface.h"
#include "shim/eagl/WindowGLContext.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using shim::GLSurface;
using shim::WindowGLContext;

// capture() finds the window by this title and puts it between single quotes in a shell command,
// so it must not contain a quote.
const char* const kTitle = "velamo-window-context-test";

class WindowGLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so `surface` stays null and the test body does not run.
        if (!window_test::hasDisplay()) {
            GTEST_SKIP() << "no X server of its own (xvfb-run is missing)";
        }
        std::string error;
        auto context = WindowGLContext::create(kTitle, 40, 30, &error);
        ASSERT_TRUE(context) << error;
        // Ownership moves into the surface just below; this plain pointer stays for reaching the
        // SDL window and is good only while the surface keeps the context.
        window = context.get();
        surface = GLSurface::create(std::move(context), 40, 30, &error);
        ASSERT_TRUE(surface) << error;
    }

    // The frame: four quadrants of different colours (GL counts rows from the bottom).
    void drawQuadrants() {
        const int w = surface->width();
        const int h = surface->height();
        // Each box is x, y, width, height, in the order of kColors. At 40 by 30 the top left box
        // is {0, 15, 20, 15}: its y is 15 because GL's origin is the bottom left corner.
        const std::array<std::array<int, 4>, 4> boxes = {{{0, h / 2, w / 2, h / 2}, {w / 2, h / 2, w / 2, h / 2},
                                                          {0, 0, w / 2, h / 2}, {w / 2, 0, w / 2, h / 2}}};
        // glClear obeys the scissor box, so each pass fills one quadrant without a shader or
        // vertices.
        glEnable(GL_SCISSOR_TEST);
        for (size_t i = 0; i < boxes.size(); ++i) {
            glScissor(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
            glClearColor(kColors[i][0] / 255.0F, kColors[i][1] / 255.0F, kColors[i][2] / 255.0F, 1.0F);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Left on, the last box would confine later clears to the bottom right quadrant.
        glDisable(GL_SCISSOR_TEST);
    }

    // Top left, top right, bottom left, bottom right.
    static constexpr uint8_t kColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

    WindowGLContext* window = nullptr;
    std::unique_ptr<GLSurface> surface;
};

GLint integer(GLenum name) {
    // A failed query leaves the value untouched, so -1 shows up instead of a plausible 0.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

std::vector<GLint> integers(GLenum name, size_t count) {
    std::vector<GLint> values(count, -1);
    glGetIntegerv(name, values.data());
    return values;
}

TEST_F(WindowGLContextTest, GameContextIsATrueES2ContextUnlessTheUserChoseAVersion) {
    const char* chosen = std::getenv("MESA_GLES_VERSION_OVERRIDE");
    // The variable must be set once the fixture has made its context, whether or not the user set
    // it; a value other than "2.0" leaves the version unchecked.
    ASSERT_NE(chosen, nullptr);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (std::string(chosen) == "2.0") {
        EXPECT_EQ(version.rfind("OpenGL ES 2.0", 0), 0u) << version;
    }
}

TEST_F(WindowGLContextTest, ShowsTheFramePixelForPixelAndStretchedOverALargerWindow) {
    drawQuadrants();
    const std::vector<uint8_t> frame = surface->readPixels();
    ASSERT_TRUE(surface->present());
    // Equality needs both sides to have the top row first: 40 * 30 pixels of 3 bytes, 3600 in all.
    EXPECT_EQ(window_test::capture(kTitle), window_test::dropAlpha(frame.data(), 40 * 30));

    // Only the window grows; the framebuffer stays 40 by 30, so the next present has to scale by
    // two.
    SDL_SetWindowSize(window->window(), 80, 60);
    ASSERT_TRUE(surface->present());
    const std::vector<uint8_t> shown = window_test::capture(kTitle);
    // This also guards the indexing below: the furthest probe, (70, 50), starts at byte (50 * 80 +
    // 70) * 3 = 12210 of 14400.
    ASSERT_EQ(shown.size(), 80u * 60 * 3);
    // Each quadrant doubled, sampled away from the smoothed seams.
    const int probes[4][2] = {{10, 10}, {70, 10}, {10, 50}, {70, 50}};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* pixel = &shown[(static_cast<size_t>(probes[i][1]) * 80 + probes[i][0]) * 3];
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), std::vector<uint8_t>(kColors[i], kColors[i] + 3)) << i;
    }
}

TEST_F(WindowGLContextTest, PresentingLeavesTheGamesStateAndObjectNamesAsHeadless) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    const GLuint program = glCreateProgram();
    // The presenting objects live elsewhere: the game's names start where they start headless.
    EXPECT_EQ(texture, 1u);
    EXPECT_EQ(buffer, 1u);
    EXPECT_EQ(program, 1u);
    // These values differ from GL's defaults, so a present that reset the state, or left its own
    // behind, would fail the checks below.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glViewport(1, 2, 3, 4);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(5, 6, 7, 8);
    glClearColor(0.25F, 0.5F, 0.75F, 1.0F);
    glDisableVertexAttribArray(0);

    ASSERT_TRUE(surface->present());

    EXPECT_TRUE(surface->isCurrent());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(surface->framebuffer()));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
    // The program was created but never made current, so anything but 0 would be left over from
    // presenting.
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{5, 6, 7, 8}));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint enabled = -1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[2], 0.75F);
    // Texture 1 is still alive, so 2 is the next free name unless presenting took one from the
    // game's context.
    GLuint next = 0;
    glGenTextures(1, &next);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteProgram(program);
}

TEST_F(WindowGLContextTest, ANewFramebufferSizeIsShownFromTheNextPresent) {
    ASSERT_TRUE(surface->resize(20, 10));
    drawQuadrants();
    // Matching the window to the 20 by 10 framebuffer avoids scaling, so the bytes can be compared
    // exactly.
    SDL_SetWindowSize(window->window(), 20, 10);
    ASSERT_TRUE(surface->present());
    // Read after presenting, unlike in the stretching test, so the framebuffer must also keep its
    // content through a present.
    const std::vector<uint8_t> frame = surface->readPixels();
    EXPECT_EQ(window_test::capture(kTitle), window_test::dropAlpha(frame.data(), 20 * 10));
}

} // namespace
