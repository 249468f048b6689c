#pragma once

#include "shim/eagl/GLSurface.h"

#include <memory>

namespace velamo_test {

// The main framebuffer a script test runner draws into: a headless OpenGL ES 2.0 surface that each
// engine start finds as the host leaves it.
class HeadlessScreen {
public:
    // A true ES 2.0 surface of width × height pixels; null, after printing "no GL: <reason>" to
    // stderr, when there is no GL.
    static std::unique_ptr<HeadlessScreen> create(int width, int height);

    explicit HeadlessScreen(std::unique_ptr<shim::GLSurface> surface) : _surface(std::move(surface)) {}

    // What the host does at every engine start: resets the GL state cache and binds the main
    // framebuffer with a viewport over all of it.
    void prepareStart() const;

    shim::GLSurface& surface() const { return *_surface; }

private:
    std::unique_ptr<shim::GLSurface> _surface;
};

} // namespace velamo_test
