#pragma once

#include <optional>
#include <string>

// Images from the SDK's resource bundle. Views here draw nothing, so an image is the path of its
// file, for whoever renders the view tree.
class Tools {
public:
    // The file `name` (or `name`.png) in "<bundleName>.bundle" of the main bundle; nothing when
    // the bundle or the file is missing.
    static std::optional<std::string> imagesNamedFromCustomBundle(const std::string& name, const std::string& bundleName);
};
