// Hot-update manifests come from a server: parse any text, run the bookkeeping on it, then save it
// and read the file back, which must give the same manifest, download states and "updating" flag
// included.
#include "Manifest.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using velamo::extension::Manifest;
using velamo::extension::ManifestAsset;

// Download state counts as part of equality, so a save that loses the progress of an asset shows
// up as a mismatch.
bool sameAsset(const ManifestAsset& a, const ManifestAsset& b) {
    return a.md5 == b.md5 && a.path == b.path && a.compressed == b.compressed && a.size == b.size &&
           a.downloadState == b.downloadState;
}

// Equal sizes are checked first because the loop looks up only a's keys in b: with a holding {x}
// and b holding {x, y}, the loop alone would find no difference.
bool sameManifest(const Manifest& a, const Manifest& b) {
    if (a.getAssets().size() != b.getAssets().size()) {
        return false;
    }
    for (const auto& [key, asset] : a.getAssets()) {
        const auto found = b.getAssets().find(key);
        if (found == b.getAssets().end()) {
            return false;
        }
        if (!sameAsset(asset, found->second)) {
            return false;
        }
    }
    return a.isLoaded() == b.isLoaded() && a.isUpdating() == b.isUpdating() &&
           a.getVersion() == b.getVersion() &&
           a.getPackageUrl() == b.getPackageUrl() && a.getManifestFileUrl() == b.getManifestFileUrl() &&
           a.getVersionFileUrl() == b.getVersionFileUrl() && a.getGroups() == b.getGroups() &&
           a.getGroupVerions() == b.getGroupVerions() && a.getSearchPaths() == b.getSearchPaths();
}

// The assets a resumed update still has to fetch.
size_t unfinishedAssets(const Manifest& manifest) {
    size_t n = 0;
    for (const auto& entry : manifest.getAssets()) {
        // Each comparison adds 0 or 1, and any state but these two counts as unfinished: PENDING,
        // DOWNLOADED, PENDING gives 2.
        n += entry.second.downloadState != Manifest::DOWNLOADED && entry.second.downloadState != Manifest::UNTRACKED;
    }
    return n;
}

// Binary mode keeps the bytes as written; a file that can't be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto* manifest = new Manifest(text, "root/");
    auto* other = new Manifest(
        "{\"version\":\"1.0\",\"groupVersions\":{\"1\":\"1.0.1\",\"2\":\"1.0.2\"},\"assets\":{\"a\":{\"md5\":\"x\"}}}",
        "r/");
    // Set before the save, so that the round trip below covers the flag too.
    manifest->setUpdating(true);
    // Half the assets finished, half still to fetch: the resume list holds exactly the latter.
    bool done = false;
    // The first asset visited is left pending, so an odd number leaves one more to fetch: three
    // assets give two pending and one downloaded.
    for (const auto& entry : manifest->getAssets()) {
        manifest->setAssetDownloadState(entry.first, done ? Manifest::DOWNLOADED : Manifest::PENDING);
        done = !done;
    }
    velamo::extension::DownloadUnits units;
    manifest->genResumeAssetsList(&units);
    // Only the number of units is compared, not which assets they name.
    if (units.size() != unfinishedAssets(*manifest)) {
        std::abort();
    }
    // The results of these calls are dropped: they only have to finish cleanly on any text.
    // versionGreater runs both ways, so the parsed manifest takes either side.
    manifest->genDiff(other);
    manifest->versionEquals(other);
    manifest->versionGreater(other, nullptr);
    other->versionGreater(manifest, nullptr);
    manifest->hasContainedPaths();
    // Text that did not load is never saved, and a save that reports failure skips the comparison.
    if (manifest->isLoaded() && manifest->saveToFile(fuzz::scratchFile())) {
        // Takes the same root as the first manifest, so that the two differ only in the text they
        // were parsed from.
        auto* back = new Manifest(readFile(fuzz::scratchFile()), "root/");
        if (!sameManifest(*manifest, *back)) {
            std::abort();
        }
        back->release();
    }
    other->release();
    manifest->release();
    return 0;
}
