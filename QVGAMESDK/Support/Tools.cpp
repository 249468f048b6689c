/*
 * Finds image files in a named resource bundle and puts them on views. setImage looks a name up in
 * the SDK's bundle and passes the path to showImage, which paints a coloured shape when the path
 * is empty; imageView wraps this in a new view.
 */
#include "QVGAMESDK/Support/Tools.h"

#include "shim/foundation/Bundle.h"
#include "shim/uikit/View.h"

#include <algorithm>

std::optional<std::string> Tools::imagesNamedFromCustomBundle(const std::string& name, const std::string& bundleName) {
    // Plain file names only: nothing outside the named bundle.
    if (name.find('/') != std::string::npos || bundleName.find('/') != std::string::npos) {
        return std::nullopt;
    }
    shim::Bundle bundle = shim::Bundle::mainBundle();
    // The exact name is tried first, so names with and without an extension both work.
    for (const std::string& file : {name, name + ".png"}) {
        std::string path = bundle.pathForResource(file, bundleName + ".bundle");
        if (!path.empty()) {
            return path;
        }
    }
    return std::nullopt;
}

bool Tools::setImage(shim::View& view, const std::string& name, const shim::Color& fallback) {
    return showImage(view, imagesNamedFromCustomBundle(name, "QVGAMESDK").value_or(""), fallback);
}

bool Tools::showImage(shim::View& view, const std::string& path, const shim::Color& fallback) {
    if (!path.empty()) {
        view.setImagePath(path);
        return true;
    }
    // Uses the size the view has now, so set the frame first. Half the shorter side makes a 60 by
    // 60 view a circle of radius 30.
    const shim::Size& size = view.frame().size;
    view.setBackgroundColor(fallback);
    view.setCornerRadius(std::min(size.width, size.height) / 2);
    return false;
}

std::shared_ptr<shim::View> Tools::imageView(const std::string& name, const shim::Rect& frame,
                                             const shim::Color& fallback) {
    auto view = shim::View::make(shim::View::Kind::Plain, frame);
    view->setUserInteractionEnabled(false);
    setImage(*view, name, fallback);
    return view;
}
