#pragma once

#include "shim/eagl/GLContext.h"
#include "shim/eagl/SurfacelessDisplay.h"

#include <EGL/egl.h>

#include <memory>
#include <string>

namespace shim {

// An OpenGL ES 2.0 context on Mesa's surfaceless EGL platform: no window, no display server.
// Frames stay in the surface's framebuffer; presenting only waits for them to finish.
class HeadlessGLContext final : public GLContext {
    struct Key {};

public:
    // Null, with a one-line reason in `error`, when no such context can be made.
    static std::unique_ptr<HeadlessGLContext> create(std::string* error);

    HeadlessGLContext(Key, const SurfacelessDisplay& display, EGLContext context);
    ~HeadlessGLContext() override;
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    bool makeCurrent() override;
    bool isCurrent() const override;
    bool present(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) override;

private:
    const SurfacelessDisplay& _display;
    EGLContext _context;
};

} // namespace shim
