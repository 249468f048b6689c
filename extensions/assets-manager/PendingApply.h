#pragma once

// A note in the application's writable folder that an update of one storage folder is being
// applied. The applier writes it before its journal and removes it once the apply is durable, so
// that the start-up can complete every interrupted apply before a game's scripts read a storage
// folder that holds half of the new files.

#include <string>

namespace velamo {
namespace extension {

class PendingApply {
public:
    // An empty writable folder keeps no note (note() and clear() then succeed at once).
    PendingApply(std::string writableFolder, std::string storagePath, std::string tempFolder);

    // Written durably; false when it could not be.
    bool note() const;
    void clear() const;

    // Completes the interrupted apply of one storage folder, if its journal is there, and then
    // removes its temporary folder; the caller holds the folder's StorageLock. False when the apply
    // failed again and is still pending.
    static bool complete(const std::string& writableFolder, const std::string& storagePath,
                         const std::string& tempFolder);

    // Start-up, before any script runs: completes every apply noted in the writable folder, each
    // under its storage folder's lock.
    static void completeAll(const std::string& writableFolder);

    // The folder of notes inside the writable folder.
    static std::string notesFolder(const std::string& writableFolder);

private:
    std::string notePath() const;

    std::string _writableFolder;
    std::string _storagePath;
    std::string _tempFolder;
};

} // namespace extension
} // namespace velamo
