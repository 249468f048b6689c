#pragma once

#include "shim/coregraphics/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace shim {
class TextInput;
class Window;
} // namespace shim

// Draws the key window's views, with the native input box above the game's own view (the
// window's root view) and below the dialogs, into one picture of the window's pixel size. The
// picture is drawn again only when the tree, the input box or the size changed since the last
// one. Main thread only.
class ViewTreeRenderer {
public:
    // What one picture shows. The window's points fill the picture's width and height; so do
    // the GL view's, for the input box.
    struct Scene {
        const shim::Window* window = nullptr;
        // Null when no input box is on screen.
        const shim::TextInput* inputBox = nullptr;
        shim::Size glViewSize;
        int width = 0;
        int height = 0;
    };

    // True when the scene shows something (then pixels() holds it); `changed` tells whether the
    // pixels differ from the last call's.
    bool render(const Scene& scene, bool* changed);

    // Premultiplied RGBA, bottom row first (as GL takes textures).
    const std::vector<uint8_t>& pixels() const { return _pixels; }
    // How many pictures were drawn so far.
    int renderCount() const { return _renders; }

private:
    struct Key {
        const void* window = nullptr;
        uint64_t treeVersion = 0;
        const void* inputBox = nullptr;
        uint64_t inputVersion = 0;
        std::string confirmTitle;
        shim::Size windowSize;
        shim::Size glViewSize;
        int width = 0;
        int height = 0;
        bool operator==(const Key& other) const;
    };

    static Key keyOf(const Scene& scene);
    static bool showsAnything(const Scene& scene);
    // False when no picture of that size can be made.
    bool draw(const Scene& scene);
    static void paintInputBox(cairo_t* cr, const Scene& scene);

    Key _last;
    bool _hasLast = false;
    bool _lastShown = false;
    std::vector<uint8_t> _pixels;
    int _renders = 0;
};
