/*
 * Loads, chooses and vets the manifests an update works with: the stored one, the application's
 * own and the record of an update in progress. Loading either of the first two yields a manifest
 * that chooseLocal can weigh, and the newer one becomes the local side. Reading and deleting go
 * through one file system object, whose search paths loadApplication changes for the length of a
 * parse.
 */
#include "ManifestStore.h"

#include "UpdateApplier.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace velamo {
namespace extension {

namespace {

// The first asset path that would take the name of the update's own records; empty when none does.
std::string bookkeepingPathIn(const Manifest& manifest) {
    for (const auto& entry : manifest.getAssets()) {
        if (UpdateApplier::isBookkeepingPath(entry.second.path)) {
            return entry.second.path;
        }
    }
    return std::string();
}

} // namespace

// Null when memory runs out, so callers test the result before they parse into it.
RefPtr<Manifest> ManifestStore::create() {
    return RefPtr<Manifest>::adopt(new (std::nothrow) Manifest());
}

RefPtr<Manifest> ManifestStore::loadStored(const std::string& path) const {
    if (!_fileSystem.isFileExist(path)) {
        return nullptr;
    }
    RefPtr<Manifest> stored = create();
    if (stored) {
        stored->parseFile(path);
        if (!stored->isLoaded()) {
            // A stored manifest that does not load is deleted, so the next start finds none. When
            // create fails the file stays, since nothing was learned about it.
            _fileSystem.removeFile(path);
            stored.reset();
        }
    }
    return stored;
}

RefPtr<Manifest> ManifestStore::loadApplication(const std::string& manifestUrl, const Manifest* stored) const {
    RefPtr<Manifest> application = create();
    if (!application) {
        return nullptr;
    }
    const std::vector<std::string> searchPaths = _fileSystem.getSearchPaths();
    // The stored update's folders leave the search paths during the parse, so `manifestUrl` is not
    // looked up in them and found as the stored copy. The full list must be set again before
    // returning.
    if (stored != nullptr) {
        std::vector<std::string> trimmed = searchPaths;
        for (const std::string& path : stored->getSearchPaths()) {
            auto found = std::find(trimmed.begin(), trimmed.end(), path);
            if (found != trimmed.end()) {
                trimmed.erase(found);
            }
        }
        _fileSystem.setSearchPaths(trimmed);
    }
    application->parseFile(manifestUrl);
    if (stored != nullptr) {
        _fileSystem.setSearchPaths(searchPaths);
    }
    return application;
}

RefPtr<Manifest> ManifestStore::chooseLocal(RefPtr<Manifest> application, RefPtr<Manifest> stored,
                                            const std::string& storagePath,
                                            const Manifest::VersionCompare& compare) const {
    if (!stored) {
        return application;
    }
    // Only a strictly newer application wins, and then the storage folder is emptied: 1.3.0 over a
    // stored 1.2.9 wipes it, while equal versions keep the stored one. `application` must not be
    // null once `stored` is set.
    if (application->versionGreater(stored.get(), compare)) {
        _fileSystem.removeDirectory(storagePath);
        _fileSystem.createDirectory(storagePath);
        return application;
    }
    return stored;
}

RefPtr<Manifest> ManifestStore::loadRecord(const std::string& path, bool* unusable) const {
    *unusable = false;
    RefPtr<Manifest> record = create();
    if (!record) {
        return nullptr;
    }
    // A missing file gives an unloaded record with `unusable` false, which a caller can start
    // filling; a file that exists but fails a check gives null and true.
    record->parseFile(path);
    *unusable = _fileSystem.isFileExist(path) &&
                (!record->isLoaded() || !record->hasContainedPaths() || !bookkeepingPathIn(*record).empty());
    return *unusable ? nullptr : std::move(record);
}

bool ManifestStore::saveRecord(Manifest& manifest, const std::string& path) {
    // A kill leaves the old record or the new one whole; a power loss at worst an unreadable one,
    // and a fresh start.
    return manifest.saveToFile(path, shim::ReplacingFile::Durability::Renamed);
}

// Returns the reason to reject `remote`, or an empty text to accept it. Only the first problem
// found is named.
std::string ManifestStore::refusal(const Manifest& remote, const std::string& partialSuffix) {
    if (!remote.hasContainedPaths()) {
        return "a path leaves the storage folder";
    }
    const std::string clash = remote.clashingPath(partialSuffix);
    if (!clash.empty()) {
        return "two assets would share the file " + clash;
    }
    const std::string reserved = bookkeepingPathIn(remote);
    if (!reserved.empty()) {
        return "the asset " + reserved + " would take the name of the update's own records";
    }
    return std::string();
}

} // namespace extension
} // namespace velamo
