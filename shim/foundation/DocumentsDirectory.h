#pragma once

#include <string>

namespace shim {

// The user's Documents directory (the writable path), without a trailing "/". Unless set, it is
// $XDG_DATA_HOME (or ~/.local/share) followed by "/velamo-mobile/" and the bundle's name.
std::string documentsDirectory();
void setDocumentsDirectory(const std::string& path);

} // namespace shim
