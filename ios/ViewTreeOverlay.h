#pragma once

#include "ios/ViewTreeRenderer.h"
#include "shim/eagl/WindowGLContext.h"

// Lays the key window's views and the native input box over every frame the window shows, from
// construction to destruction; the context must outlive it. Main thread only.
class ViewTreeOverlay {
public:
    explicit ViewTreeOverlay(shim::WindowGLContext& context);
    ~ViewTreeOverlay();
    ViewTreeOverlay(const ViewTreeOverlay&) = delete;
    ViewTreeOverlay& operator=(const ViewTreeOverlay&) = delete;

private:
    bool provide(int width, int height, shim::WindowGLContext::Overlay* overlay);

    shim::WindowGLContext& _context;
    ViewTreeRenderer _renderer;
};
