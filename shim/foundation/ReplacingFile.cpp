/*
 * Creates a temporary file next to the target, lets the caller write through file(), and renames
 * it over the target in commit(). The constructor reports failure through a null file() and
 * error(). commit() closes the stream whatever the outcome, so it can succeed only once; the
 * destructor removes a temporary file that was not renamed.
 */
#include "shim/foundation/ReplacingFile.h"

#include "shim/foundation/FileSync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace shim {

ReplacingFile::ReplacingFile(std::string target) : _target(std::move(target)) {
    if (_target.empty() || !targetMayBeReplaced()) {
        if (_error.empty()) {
            _error = "no target path";
        }
        return;
    }
    std::string temporary = _target + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        fail("cannot create a temporary file beside it");
        return;
    }
    // Set only once the file exists, so the destructor never unlinks a mere pattern.
    _temporary = std::move(temporary);
    _file = fdopen(fd, "wb");
    if (_file == nullptr) {
        // Called before close(), which could change errno.
        fail("cannot open the temporary file");
        close(fd);
    }
}

ReplacingFile::~ReplacingFile() {
    if (_file != nullptr) {
        std::fclose(_file);
    }
    if (!_temporary.empty()) {
        unlink(_temporary.c_str());
    }
}

bool ReplacingFile::commit(Durability durability) {
    if (_file == nullptr) {
        return false;
    }
    const int fd = fileno(_file);
    const bool flush = durability == Durability::Flushed;
    // Buffered bytes must reach the system before the descriptor is synced. mkstemp creates the
    // file for its owner only, hence the mode change.
    const bool flushed = std::fflush(_file) == 0 && fchmod(fd, 0644) == 0 && (!flush || syncDescriptor(fd));
    const bool closed = std::fclose(_file) == 0;
    _file = nullptr;
    if (!flushed || !closed) {
        return fail("cannot write the temporary file");
    }
    // Checked again just before the rename: the target may have changed while the file was written.
    if (!targetMayBeReplaced()) {
        return false;
    }
    if (std::rename(_temporary.c_str(), _target.c_str()) != 0) {
        return fail("cannot move the temporary file over it");
    }
    // The name no longer belongs to this object, so the destructor must not unlink it.
    _temporary.clear();
    // The new name is durable only once its folder is.
    return !flush || syncFolder(folderOf(_target)) || fail("cannot flush the folder that holds it");
}

bool ReplacingFile::targetMayBeReplaced() {
    struct stat st {};
    if (lstat(_target.c_str(), &st) != 0) {
        return errno == ENOENT || fail("cannot look at it");
    }
    if (!S_ISREG(st.st_mode)) {
        _error = "it exists and is not a regular file";
        return false;
    }
    return true;
}

bool ReplacingFile::fail(const std::string& what) {
    _error = what + " (" + std::strerror(errno) + ")";
    return false;
}

} // namespace shim
