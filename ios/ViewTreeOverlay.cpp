/*
 * Supplies the picture laid over the window's frames. When asked, it gathers the key window, the
 * open input box and the current sizes into a scene, lets the renderer draw or reuse its picture,
 * and passes that on.
 */
#include "ios/ViewTreeOverlay.h"

#include "shim/uikit/TextInput.h"
#include "shim/uikit/Window.h"
#include "velamo/platform/ios/Application.h"
#include "velamo/platform/ios/EditBox.h"

ViewTreeOverlay::ViewTreeOverlay(shim::WindowGLContext& context) : _context(context) {
    _context.setOverlaySource(
        [this](int width, int height, shim::WindowGLContext::Overlay* overlay) { return provide(width, height, overlay); });
}

// The callback holds this object's address, so it must be withdrawn before the object goes.
ViewTreeOverlay::~ViewTreeOverlay() { _context.setOverlaySource(nullptr); }

bool ViewTreeOverlay::provide(int width, int height, shim::WindowGLContext::Overlay* overlay) {
    ViewTreeRenderer::Scene scene;
    scene.window = shim::Window::keyWindow().get();
    const shim::TextInput* input = velamo::EditBox::currentInput();
    if (velamo::EditBox::isOpen() && input != nullptr && input->isInSuperview()) {
        scene.inputBox = input;
    }
    if (velamo::Application* application = velamo::Application::getInstance()) {
        scene.glViewSize = application->getView()->frame().size;
    }
    scene.width = width;
    scene.height = height;
    bool changed = false;
    if (!_renderer.render(scene, &changed)) {
        return false;
    }
    // The pixels still belong to the renderer, and a later render may overwrite or move them.
    overlay->pixels = _renderer.pixels().data();
    overlay->width = width;
    overlay->height = height;
    overlay->changed = changed;
    return true;
}
