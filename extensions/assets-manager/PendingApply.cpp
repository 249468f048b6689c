/*
 * Remembers on disk which storage folder has an apply under way, so that start-up can find it
 * without being told the path. A note is a small file named by a hash of the storage path, and its
 * content gives both folders back. completeAll() reads the notes, takes each storage folder's lock
 * and hands over to complete(), which replays the journal through UpdateApplier. A note whose
 * journal is gone is simply dropped.
 */
#include "PendingApply.h"

#include "StorageLock.h"
#include "UpdateApplier.h"
#include "base/VLLog.h"
#include "shim/foundation/ReplacingFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace velamo {
namespace extension {

namespace fs = std::filesystem;

namespace {

// A stable name for a storage folder's note: the same folder always finds its own.
std::string nameFor(const std::string& storagePath) {
    uint64_t hash = 1469598103934665603ull;
    // The unsigned 64-bit product wraps, which is well defined. The cast keeps bytes above 127
    // from being sign-extended, so the name does not depend on whether char is signed.
    for (const char c : storagePath) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char text[17];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The note holds the storage path and the temporary folder, each ended by NUL.
bool readNote(const std::string& path, std::string* storagePath, std::string* tempFolder) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = content.find('\0');
    // Exactly two NULs pass, the second as the last byte. "a/" NUL "b/" NUL is 6 bytes with NULs
    // at 2 and 5, so the temporary folder takes 6 - 2 - 2 = 2 characters. A missing or empty file
    // has no NUL and fails here.
    if (first == std::string::npos || first == 0 || content.find('\0', first + 1) != content.size() - 1) {
        return false;
    }
    *storagePath = content.substr(0, first);
    *tempFolder = content.substr(first + 1, content.size() - first - 2);
    return !tempFolder->empty();
}

} // namespace

PendingApply::PendingApply(std::string writableFolder, std::string storagePath, std::string tempFolder)
    : _writableFolder(std::move(writableFolder)), _storagePath(std::move(storagePath)),
      _tempFolder(std::move(tempFolder)) {}

std::string PendingApply::notesFolder(const std::string& writableFolder) {
    return writableFolder + (writableFolder.empty() || writableFolder.back() == '/' ? "" : "/") + ".pending-updates/";
}

std::string PendingApply::notePath() const { return notesFolder(_writableFolder) + nameFor(_storagePath); }

bool PendingApply::note() const {
    if (_writableFolder.empty()) {
        return true;
    }
    std::error_code error;
    fs::create_directories(notesFolder(_writableFolder), error);
    shim::ReplacingFile file(notePath());
    const std::string content = _storagePath + '\0' + _tempFolder + '\0';
    // commit() is reached only once the whole content has been written.
    if (file.file() == nullptr || fwrite(content.data(), 1, content.size(), file.file()) != content.size() ||
        !file.commit()) {
        log("AssetsManagerEx : can not note the pending update in %s: %s", notePath().c_str(), file.error().c_str());
        return false;
    }
    return true;
}

void PendingApply::clear() const {
    if (!_writableFolder.empty()) {
        remove(notePath().c_str());
    }
}

bool PendingApply::complete(const std::string& writableFolder, const std::string& storagePath,
                            const std::string& tempFolder) {
    UpdateApplier applier(tempFolder, storagePath, writableFolder);
    if (!applier.hasJournal()) {
        // Without a journal there is nothing to replay, so only a leftover note has to go.
        PendingApply(writableFolder, storagePath, tempFolder).clear();
        return true;
    }
    if (!applier.recover()) {
        return false;
    }
    std::error_code error;
    // Only after a successful replay: until then this folder holds the journal and the files not
    // yet moved. An error here does not change the result.
    fs::remove_all(tempFolder, error);
    return true;
}

void PendingApply::completeAll(const std::string& writableFolder) {
    if (writableFolder.empty()) {
        return;
    }
    std::error_code error;
    // A missing notes folder sets the error, which ends the loop before its first pass.
    for (fs::directory_iterator it(notesFolder(writableFolder), error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        std::string storagePath;
        std::string tempFolder;
        if (!it->is_regular_file(error) || !readNote(path, &storagePath, &tempFolder)) {
            // A temporary of a note that a kill interrupted: its apply had not begun.
            remove(path.c_str());
            continue;
        }
        // Held for this pass only. A refused lock or a failed replay leaves the note in place for
        // a later start.
        StorageLock lock(storagePath);
        if (!lock.held()) {
            log("AssetsManagerEx : %s is being updated by another manager; its pending update waits", storagePath.c_str());
        } else if (!complete(writableFolder, storagePath, tempFolder)) {
            log("AssetsManagerEx : the update of %s is still pending", storagePath.c_str());
        }
    }
}

} // namespace extension
} // namespace velamo
