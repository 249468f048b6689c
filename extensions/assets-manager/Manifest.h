#pragma once

// The hot-update manifest's asset record, as the script conversions read it.

#include <cstdint>
#include <string>

namespace velamo {
namespace extension {

// One asset entry of a manifest, copied by value.
struct ManifestAsset {
    // The expected MD5 text, compared case-sensitively.
    std::string md5;
    // Relative to the manifest root on disk and to the package URL on the server.
    std::string path;
    // The file is a zip archive to unpack.
    bool compressed = false;
    // The size from the manifest, in bytes.
    float size = 0;
    // The asset's download state code.
    int32_t downloadState = 0;
};

} // namespace extension
} // namespace velamo
