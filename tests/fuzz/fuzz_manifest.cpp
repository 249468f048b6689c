// Hot-update manifests come from a server: parse any text, then run the bookkeeping on it.
#include "Manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto* manifest = new velamo::extension::Manifest(text, "root/");
    auto* other = new velamo::extension::Manifest("{\"version\":\"1.0\",\"assets\":{\"a\":{\"md5\":\"x\"}}}", "r/");
    manifest->setUpdating(true);
    for (const auto& entry : manifest->getAssets()) {
        manifest->setAssetDownloadState(entry.first, velamo::extension::Manifest::DOWNLOADED);
    }
    velamo::extension::DownloadUnits units;
    manifest->genResumeAssetsList(&units);
    manifest->genDiff(other);
    manifest->versionEquals(other);
    manifest->versionGreater(other, nullptr);
    manifest->getSearchPaths();
    manifest->hasContainedPaths();
    other->release();
    manifest->release();
    return 0;
}
