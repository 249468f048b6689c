/*
 * Each call to render reduces the scene to a key of identities, versions and sizes and compares it
 * with the last one. An equal key gives the stored answer; a new one is drawn with Cairo and
 * converted to the byte and row order that GL takes. The views are only read, so a change shows up
 * here through its version number or another part of the key.
 */
#include "ios/ViewTreeRenderer.h"

#include "ios/EditBoxPainter.h"
#include "ios/ViewPainter.h"
#include "shim/uikit/TextInput.h"
#include "shim/uikit/Window.h"

#include <cairo.h>

#include <cstring>
#include <memory>

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Cairo's native-endian premultiplied ARGB words, top row first, become RGBA bytes, bottom row
// first.
void toBottomUpRGBA(cairo_surface_t* surface, int width, int height, std::vector<uint8_t>* out) {
    // Cairo may hold back drawing, so the surface must be flushed before its memory is read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out->resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* dst = out->data();
    for (int y = height - 1; y >= 0; --y) {
        // Rows are found by the surface's stride, which Cairo chooses, and the wider type keeps
        // the offset from overflowing an int on large pictures.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Shifting the word's value gives the same bytes on any byte order: 0x80402010 is
            // written as 40 20 10 80, with alpha last.
            const uint32_t argb = row[x];
            *dst++ = static_cast<uint8_t>(argb >> 16);
            *dst++ = static_cast<uint8_t>(argb >> 8);
            *dst++ = static_cast<uint8_t>(argb);
            *dst++ = static_cast<uint8_t>(argb >> 24);
        }
    }
}

// Exact comparison is wanted here: any difference at all has to cause a new picture.
bool sameSize(const shim::Size& a, const shim::Size& b) { return a.width == b.width && a.height == b.height; }

} // namespace

bool ViewTreeRenderer::Key::operator==(const Key& other) const {
    return window == other.window && treeVersion == other.treeVersion && inputBox == other.inputBox &&
           inputVersion == other.inputVersion && confirmTitle == other.confirmTitle &&
           sameSize(windowSize, other.windowSize) && sameSize(glViewSize, other.glViewSize) && width == other.width &&
           height == other.height;
}

// Without a window or input box its part of the key keeps the defaults, so one appearing or going
// away changes the key as well. The confirm button's title is compared by its text, beside the
// input's version.
ViewTreeRenderer::Key ViewTreeRenderer::keyOf(const Scene& scene) {
    Key key;
    key.window = scene.window;
    if (scene.window != nullptr) {
        key.treeVersion = scene.window->treeVersion();
        key.windowSize = scene.window->frame().size;
    }
    key.inputBox = scene.inputBox;
    if (scene.inputBox != nullptr) {
        key.inputVersion = scene.inputBox->version();
        key.confirmTitle = scene.inputBox->confirmButton().title();
    }
    key.glViewSize = scene.glViewSize;
    key.width = scene.width;
    key.height = scene.height;
    return key;
}

// Spares the drawing when the overlay would be empty. An input box is enough by itself; otherwise
// some visible child of the window must have subviews or a background that is not fully
// transparent.
bool ViewTreeRenderer::showsAnything(const Scene& scene) {
    if (scene.width <= 0 || scene.height <= 0) {
        return false;
    }
    if (scene.inputBox != nullptr) {
        return true;
    }
    // The root view alone, with nothing in it, is the game's own view.
    if (scene.window == nullptr || scene.window->isHidden()) {
        return false;
    }
    for (const auto& child : scene.window->subviews()) {
        if (!child->isHidden() && (!child->subviews().empty() || child->backgroundColor().a > 0)) {
            return true;
        }
    }
    return false;
}

bool ViewTreeRenderer::render(const Scene& scene, bool* changed) {
    const Key key = keyOf(scene);
    if (_hasLast && key == _last) {
        *changed = false;
        return _lastShown;
    }
    // The key is stored before drawing, so a failed or empty result is remembered too and is not
    // tried again until something in the scene changes.
    _last = key;
    _hasLast = true;
    // When nothing is to be shown, draw is not called and the earlier pixels stay in place; the
    // false answer tells the caller not to use them.
    _lastShown = showsAnything(scene) && draw(scene);
    *changed = _lastShown;
    return _lastShown;
}

void ViewTreeRenderer::paintInputBox(cairo_t* cr, const Scene& scene) {
    if (scene.inputBox == nullptr || scene.glViewSize.width <= 0 || scene.glViewSize.height <= 0) {
        return;
    }
    cairo_save(cr);
    // The box is laid out in the game view's points, so that view's size is what gets scaled to
    // the picture: 400 points across 1200 pixels is a factor of 3. The size check above prevents a
    // division by zero.
    cairo_scale(cr, scene.width / scene.glViewSize.width, scene.height / scene.glViewSize.height);
    EditBoxPainter::paint(cr, *scene.inputBox);
    cairo_restore(cr);
}

bool ViewTreeRenderer::draw(const Scene& scene) {
    ++_renders;
    // A new Cairo image surface starts fully transparent, so places where no view draws let the
    // game show through.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.width, scene.height));
    // A size Cairo cannot hold gives an error surface without pixels: nothing is laid over.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        _pixels.clear();
        return false;
    }
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    const shim::Window* window = scene.window;
    const bool drawsTree = window != nullptr && !window->isHidden() && window->frame().size.width > 0 &&
                           window->frame().size.height > 0;
    bool inputBoxDrawn = false;
    // With no window to draw the list is empty, and the input box can still be painted after the
    // loop.
    for (const auto& child : drawsTree ? window->subviews() : std::vector<std::shared_ptr<shim::View>>{}) {
        cairo_save(cr.get());
        // The scale is set for each child inside its own save and restore, so it neither builds up
        // from child to child nor reaches the input box, which brings its own.
        cairo_scale(cr.get(), scene.width / window->frame().size.width, scene.height / window->frame().size.height);
        ViewPainter::paint(cr.get(), *child);
        cairo_restore(cr.get());
        // The input box is a subview of the game's view: above its other subviews, below dialogs.
        if (child == window->rootView()) {
            paintInputBox(cr.get(), scene);
            inputBoxDrawn = true;
        }
    }
    // The root view may not have come up in the loop, as when the window is hidden; the box then
    // goes on top of whatever was drawn.
    if (!inputBoxDrawn) {
        paintInputBox(cr.get(), scene);
    }
    toBottomUpRGBA(surface.get(), scene.width, scene.height, &_pixels);
    return true;
}
