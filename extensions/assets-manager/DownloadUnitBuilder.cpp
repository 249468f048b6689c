/*
 * Turns manifest data into download units keyed by asset, either from the difference of two
 * manifests or from the record in a temporary one.
 */
#include "DownloadUnitBuilder.h"

namespace velamo {
namespace extension {

DownloadUnits DownloadUnitBuilder::forDifference(const Manifest& local, const Manifest& remote,
                                                 const std::string& tempFolder) {
    DownloadUnits units;
    const std::string& packageUrl = remote.getPackageUrl();
    for (const auto& [key, change] : local.genDiff(&remote)) {
        if (change.kind == Manifest::ASSET_REMOVED) {
            continue;
        }
        const ManifestAsset& asset = change.entry;
        // Folder and path are joined without a separator, so one of them must supply the slash.
        units.emplace(key, DownloadUnit{Manifest::unitUrl(packageUrl, asset), tempFolder + asset.path, key, asset.size});
    }
    return units;
}

DownloadUnits DownloadUnitBuilder::forResume(const Manifest& temp) {
    DownloadUnits units;
    temp.genResumeAssetsList(&units);
    return units;
}

} // namespace extension
} // namespace velamo
