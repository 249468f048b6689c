#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/coregraphics/Geometry.h"

#include <memory>
#include <optional>
#include <string>

namespace shim {
class View;
} // namespace shim

// Images from the SDK's resource bundle, and the SDK's two colours.
class Tools {
public:
    // RGB (238, 111, 45): titles, underlines, the confirm buttons.
    static constexpr shim::Color kAccent{238 / 255.0, 111 / 255.0, 45 / 255.0, 1};
    // RGB (248, 248, 248): panels behind text.
    static constexpr shim::Color kPanelGrey{248 / 255.0, 248 / 255.0, 248 / 255.0, 1};

    // The file `name` (or `name`.png) in "<bundleName>.bundle" of the main bundle; nothing when
    // the bundle or the file is missing.
    static std::optional<std::string> imagesNamedFromCustomBundle(const std::string& name, const std::string& bundleName);
    // Shows the image `name` of the SDK's bundle ("QVGAMESDK") in `view`. A bundle without it
    // gets a disc of `fallback` filling the view (a clear colour: nothing), so the control stays
    // visible. False in that case.
    static bool setImage(shim::View& view, const std::string& name, const shim::Color& fallback);
    // The same with the image file's path, empty when the bundle has none.
    static bool showImage(shim::View& view, const std::string& path, const shim::Color& fallback);
    // An image view: `setImage` on a view of `frame` that takes no touches.
    static std::shared_ptr<shim::View> imageView(const std::string& name, const shim::Rect& frame,
                                                 const shim::Color& fallback);
};
