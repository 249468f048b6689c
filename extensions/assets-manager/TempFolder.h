#pragma once

// The temporary folder an update downloads into, beside its storage folder. It goes, or is
// emptied, only once no apply that a crash interrupted is left in it: that journal is the only
// record of a half-moved storage folder. Main thread.

#include <string>

namespace velamo {

class FileUtils;

namespace extension {

class TempFolder {
public:
    // Both end in '/'; an empty `path` (no storage folder) is never touched. `locked` when the
    // caller holds the storage folder's StorageLock; otherwise completing an apply takes it.
    TempFolder(FileUtils& fileSystem, std::string storagePath, std::string path, bool locked);

    // The folder beside `storagePath` ("_temp" added to its name), created. The name is ours: a
    // file in its place (left by anything) would block every later update, and goes.
    static std::string besides(FileUtils& fileSystem, const std::string& storagePath);

    // Completes an apply a crash interrupted; false when one is still pending.
    bool completePendingApply() const;
    // False, keeping the folder, when it holds an apply that cannot be completed yet.
    bool remove() const;
    // Removed, then created again empty.
    bool reset() const;

private:
    FileUtils& _fileSystem;
    std::string _storagePath;
    std::string _path;
    bool _locked;
};

} // namespace extension
} // namespace velamo
