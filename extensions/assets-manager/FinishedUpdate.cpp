#include "FinishedUpdate.h"

#include "DownloadUnitBuilder.h"
#include "FileMd5.h"
#include "ManifestStore.h"
#include "ParallelWork.h"
#include "UpdateApplier.h"
#include "base/VLLog.h"

namespace velamo {
namespace extension {

FinishedUpdate::FinishedUpdate(const Manifest& local, const Manifest& remote, const std::string& tempFolder,
                               const std::string& storagePath, const std::string& writableFolder)
    : _local(local), _remote(remote), _tempFolder(tempFolder), _storagePath(storagePath),
      _writableFolder(writableFolder) {}

std::vector<DownloadUnit> FinishedUpdate::damagedAssets(const Manifest& record, const DownloadBatch& batch) const {
    const DownloadUnits units = DownloadUnitBuilder::forDifference(_local, _remote, _tempFolder);
    std::vector<const DownloadUnits::value_type*> checks;
    for (const auto& entry : units) {
        checks.push_back(&entry);
    }
    const auto& assets = _remote.getAssets();
    std::vector<char> matches(checks.size(), 0);
    // Pool threads and this one: each reads its own file and writes its own entry.
    ParallelWork::forEach(checks.size(), [&batch, &checks, &assets, &matches](size_t index) {
        const auto& [key, unit] = *checks[index];
        const ManifestAsset& asset = assets.at(key);
        matches[index] = !asset.compressed && fileMatches(batch.writtenDigest(key), unit.storagePath, asset.md5);
    });
    std::vector<DownloadUnit> damaged;
    for (size_t index = 0; index < checks.size(); ++index) {
        const auto& [key, unit] = *checks[index];
        // An archive is gone once extracted; its check ran before, and its state says it passed.
        const auto recorded = record.getAssets().find(key);
        const bool present = assets.at(key).compressed ? recorded != record.getAssets().end() &&
                                                             recorded->second.downloadState == Manifest::DOWNLOADED
                                                       : matches[index] != 0;
        if (!present) {
            log("AssetsManagerEx : %s is missing from the update or does not match its manifest",
                unit.storagePath.c_str());
            damaged.push_back(unit);
        }
    }
    return damaged;
}

bool FinishedUpdate::fileMatches(const DownloadBatch::WrittenDigest* written, const std::string& path,
                                 const std::string& md5) {
    network::FileStamp now;
    if (written != nullptr && network::FileStamp::of(path, &now) && now == written->stamp) {
        // Unchanged since the downloader wrote it: the sum made while writing is the file's.
        return FileMd5::sumMatches(written->md5, md5);
    }
    return FileMd5::matches(path, md5);
}

FinishedUpdate::Outcome FinishedUpdate::apply(Manifest& finished) const {
    // The record written as "project.manifest" is the finished one, whatever the last save held;
    // the apply flushes it with the files it moves, before its journal names it.
    if (!ManifestStore::saveRecord(finished, _tempFolder + UpdateApplier::MANIFEST_NAME)) {
        return Outcome::MANIFEST_UNWRITTEN;
    }
    std::vector<std::string> removals;
    for (const auto& [key, change] : _local.genDiff(&_remote)) {
        if (change.kind == Manifest::ASSET_REMOVED) {
            removals.push_back(change.entry.path);
        }
    }
    std::vector<std::string> files;
    for (const auto& [key, asset] : _remote.getAssets()) {
        // An archive is gone once extracted; the files it held are recorded apart.
        if (!asset.compressed) {
            files.push_back(asset.path);
        }
    }
    UpdateApplier applier(_tempFolder, _storagePath, _writableFolder);
    // A journal already there is an earlier apply's: this one cannot begin over it.
    if (applier.hasJournal()) {
        return Outcome::EARLIER_PENDING;
    }
    if (!applier.apply(files, removals)) {
        if (!applier.hasJournal()) {
            return Outcome::FILES_UNMOVED;
        }
        // Storage has begun to change: the journal completes the apply, as the temporary folder
        // goes or at the next start, and the new version is the one the game is told of.
        log("AssetsManagerEx : the update of %s is completed from its journal", _storagePath.c_str());
    }
    return Outcome::APPLIED;
}

} // namespace extension
} // namespace velamo
