#pragma once

// The download units of an update: one per asset to fetch, each naming its URL, its file in the
// temporary folder and its size, built from the manifests in one place.

#include "Manifest.h"

#include <string>

namespace velamo {
namespace extension {

class DownloadUnitBuilder {
public:
    // The assets that `remote` adds or changes against `local`, fetched from the remote package
    // with their MD5 as query (so that no cache answers an old file) into `tempFolder`.
    static DownloadUnits forDifference(const Manifest& local, const Manifest& remote, const std::string& tempFolder);

    // The assets an interrupted update had not finished, as its temporary manifest records them.
    static DownloadUnits forResume(const Manifest& temp);
};

} // namespace extension
} // namespace velamo
