/*
 * Builds the offscreen GL surface for script tests and gives it a known state before an engine
 * start.
 */
#include "HeadlessScreen.h"

#include "base/VLGLUtils.h"
#include "shim/eagl/HeadlessGLContext.h"

#include <cstdio>
#include <string>

namespace velamo_test {

std::unique_ptr<HeadlessScreen> HeadlessScreen::create(int width, int height) {
    // Requested first, because a context's version is settled when it is created.
    shim::GLContext::requestTrueES2();
    std::string error;
    // Both steps report into the same `error`, so the message covers either failure.
    std::unique_ptr<shim::GLSurface> surface =
        shim::GLSurface::create(shim::HeadlessGLContext::create(&error), width, height, &error);
    if (!surface) {
        std::fprintf(stderr, "no GL: %s\n", error.c_str());
        return nullptr;
    }
    return std::make_unique<HeadlessScreen>(std::move(surface));
}

void HeadlessScreen::prepareStart() const {
    velamo::vlResetStateForNewVM();
    glBindFramebuffer(GL_FRAMEBUFFER, _surface->framebuffer());
    glViewport(0, 0, _surface->width(), _surface->height());
}

} // namespace velamo_test
