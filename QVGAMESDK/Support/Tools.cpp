#include "QVGAMESDK/Support/Tools.h"

#include "shim/foundation/Bundle.h"

std::optional<std::string> Tools::imagesNamedFromCustomBundle(const std::string& name, const std::string& bundleName) {
    // Plain file names only: nothing outside the named bundle.
    if (name.find('/') != std::string::npos || bundleName.find('/') != std::string::npos) {
        return std::nullopt;
    }
    shim::Bundle bundle = shim::Bundle::mainBundle();
    for (const std::string& file : {name, name + ".png"}) {
        std::string path = bundle.pathForResource(file, bundleName + ".bundle");
        if (!path.empty()) {
            return path;
        }
    }
    return std::nullopt;
}
