#pragma once

// An update whose downloads have all ended: before UpdateApplier moves anything, every asset it
// brings must lie in the temporary folder as the new manifest describes it. Main thread; the
// checks of the files run on pool threads too.

#include "DownloadBatch.h"
#include "Manifest.h"

#include <string>
#include <vector>

namespace velamo {
namespace extension {

class FinishedUpdate {
public:
    enum class Outcome {
        APPLIED,
        // Storage is as it was and every file still in the temporary folder: a retry applies again.
        MANIFEST_UNWRITTEN,
        FILES_UNMOVED,
        // An earlier apply's journal is there, which the next start completes.
        EARLIER_PENDING,
    };

    // Folders end in '/'; `writableFolder` keeps a note of the apply while it runs.
    FinishedUpdate(const Manifest& local, const Manifest& remote, const std::string& tempFolder,
                   const std::string& storagePath, const std::string& writableFolder);

    // The units of the assets that are missing or do not match the manifest. `record` tells which
    // archives passed their check before they were extracted and went.
    std::vector<DownloadUnit> damagedAssets(const Manifest& record, const DownloadBatch& batch) const;
    // Moves the update into storage, `finished` becoming its "project.manifest". A failure that
    // leaves a journal still counts as applied: the journal completes it.
    Outcome apply(Manifest& finished) const;

private:
    // The asset's file has the manifest's MD5; the sum made as it was downloaded counts while the
    // file is unchanged since. Pool threads too: reads only.
    static bool fileMatches(const DownloadBatch::WrittenDigest* written, const std::string& path,
                            const std::string& md5);

    const Manifest& _local;
    const Manifest& _remote;
    std::string _tempFolder;
    std::string _storagePath;
    std::string _writableFolder;
};

} // namespace extension
} // namespace velamo
