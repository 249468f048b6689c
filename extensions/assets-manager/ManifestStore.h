#pragma once

// Where an update manager's manifests come from and go to: the one a finished update left in
// storage, the application's own, the record of an interrupted update, and whether a server's
// manifest may be used at all. Main thread.

#include "Manifest.h"
#include "base/RefPtr.h"

#include <string>

namespace velamo {

class FileUtils;

namespace extension {

class ManifestStore {
public:
    explicit ManifestStore(FileUtils& fileSystem) : _fileSystem(fileSystem) {}

    // An empty, unloaded manifest; null when it cannot be allocated.
    static RefPtr<Manifest> create();

    // The manifest the last applied update left at `path`; an unreadable one is deleted. Null when
    // there is none.
    RefPtr<Manifest> loadStored(const std::string& path) const;
    // The application's manifest, read with the stored manifest's folders taken out of the search
    // paths, so that a path that storage also holds resolves to the application's copy. It may be
    // unloaded; null when it cannot be allocated.
    RefPtr<Manifest> loadApplication(const std::string& manifestUrl, const Manifest* stored) const;
    // Of a loaded application manifest and the stored one, the one that describes what is
    // installed: the application's only when it is newer, and the storage folder then starts over
    // empty. On equal versions the stored one wins.
    RefPtr<Manifest> chooseLocal(RefPtr<Manifest> application, RefPtr<Manifest> stored,
                                 const std::string& storagePath, const Manifest::VersionCompare& compare) const;
    // The record of an interrupted update: loaded from `path`, or empty when there is no file. Null
    // with `*unusable` set when the file is there but nothing can be resumed from it (unreadable, or
    // paths leaving the folder); null alone when it cannot be allocated.
    RefPtr<Manifest> loadRecord(const std::string& path, bool* unusable) const;

    // Renamed into place, not flushed: a record says where to resume, and nothing is applied from it
    // unchecked.
    static bool saveRecord(Manifest& manifest, const std::string& path);

    // Why a server's manifest cannot be used (a path leaving the storage folder, two assets sharing a
    // file, an asset named like the update's own records); empty when it can. `partialSuffix` names
    // the downloader's partial bodies.
    static std::string refusal(const Manifest& remote, const std::string& partialSuffix);

private:
    FileUtils& _fileSystem;
};

} // namespace extension
} // namespace velamo
