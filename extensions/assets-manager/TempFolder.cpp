/*
 * Guards the removal of an update's download folder: remove() and reset() first go through
 * completePendingApply(), which replays a leftover journal under the storage folder's lock. If
 * that fails, the folder stays and the caller gets false.
 */
#include "TempFolder.h"

#include "PendingApply.h"
#include "StorageLock.h"
#include "UpdateApplier.h"
#include "base/VLLog.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace velamo {
namespace extension {

TempFolder::TempFolder(FileUtils& fileSystem, std::string storagePath, std::string path, bool locked)
    : _fileSystem(fileSystem), _storagePath(std::move(storagePath)), _path(std::move(path)), _locked(locked) {}

std::string TempFolder::besides(FileUtils& fileSystem, const std::string& storagePath) {
    std::string folder = storagePath;
    // Inserted before the final '/', so "game/" becomes "game_temp/"; the path must therefore not
    // be empty.
    folder.insert(folder.size() - 1, "_temp");
    struct stat info {};
    const std::string name = folder.substr(0, folder.size() - 1);
    // The name has no '/' at its end, so lstat sees a symbolic link itself, and a link to a folder
    // is unlinked too.
    if (lstat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        log("AssetsManagerEx : removing %s, which is not a folder", name.c_str());
        unlink(name.c_str());
    }
    fileSystem.createDirectory(folder);
    return folder;
}

bool TempFolder::completePendingApply() const {
    if (_storagePath.empty()) {
        return true;
    }
    const std::string writable = _fileSystem.getWritablePath();
    // Locking again here would open a second descriptor, which the caller's own lock would refuse.
    if (_locked) {
        return PendingApply::complete(writable, _storagePath, _path);
    }
    StorageLock lock(_storagePath);
    if (!lock.held()) {
        log("AssetsManagerEx : %s is being updated by another manager", _storagePath.c_str());
        // Nothing is replayed without the lock; a journal still there counts as pending.
        return !UpdateApplier(_path, _storagePath).hasJournal();
    }
    return PendingApply::complete(writable, _storagePath, _path);
}

bool TempFolder::remove() const {
    if (_path.empty()) {
        return true;
    }
    if (!completePendingApply()) {
        log("AssetsManagerEx : keeping %s: it holds an update that could not be completed", _path.c_str());
        return false;
    }
    // A completed apply may already have removed the folder.
    if (_fileSystem.isDirectoryExist(_path)) {
        _fileSystem.removeDirectory(_path);
    }
    return true;
}

bool TempFolder::reset() const {
    if (!remove()) {
        return false;
    }
    _fileSystem.createDirectory(_path);
    return true;
}

} // namespace extension
} // namespace velamo
