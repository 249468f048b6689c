#pragma once

// Moves a finished update from the temporary folder into the storage folder so that a crash at any
// point leaves either the old version or the new one complete: the moves are written to a journal
// first, "project.manifest" moves last and only once every other step succeeded, and a journal
// found at the next start is completed.

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velamo {
namespace extension {

class UpdateApplier {
public:
    // Both folders end in '/'. A writable folder keeps a note of the apply while it runs (see
    // PendingApply); empty keeps none.
    UpdateApplier(const std::string& tempFolder, const std::string& storagePath, const std::string& writableFolder = "");

    // `files` are the new manifest's file paths (relative); those present in the temporary folder
    // move to the same path in storage, with the files recorded as extracted from its archives and
    // "version.manifest". Names with a part beginning with '.' are bookkeeping and never move.
    // Every file to move is flushed before the journal is written. Steps, in order: `removals` (but
    // paths a moved file takes), each followed by removing the folders it leaves empty, so that a
    // path can change between file and folder; the moves; the flush of every folder they changed;
    // "project.manifest". The first failed step ends the apply with false, storage still naming the
    // old version; the journal then stays for the next start. The caller removes the temporary folder.
    bool apply(const std::vector<std::string>& files, const std::vector<std::string>& removals);
    // Completes an apply a crash interrupted; true when there was nothing to complete or it completed.
    bool recover();
    bool hasJournal() const;

    // Adds files written in the temporary folder by an archive's extraction (relative to that
    // folder) to the ones the apply moves; durable when it returns true. Any thread.
    static bool recordExtracted(const std::string& tempFolder, const std::vector<std::string>& files);

    // True when `relative`, a path below the temporary or the storage folder, would take the name
    // of the update's own records (the journal, the list of extracted files, the manifests, the
    // lock) or of a temporary of one, at the folder's top: such a file from outside would be read
    // back as that record.
    static bool isBookkeepingPath(const std::string& relative);

    // Tests only: called at each step (0 before the journal is written, 1 after, then 2, 3, ... after
    // each removal or move, after the flush, after the manifest's move).
    static void setStepHook(std::function<void(size_t step)> hook);
    // Tests only: the step that the step hook would report next as `step` fails as if the file
    // system refused it when this answers true (1 the journal, the last one the manifest's move).
    static void setFailureHook(std::function<bool(size_t step)> hook);

    static const char* const JOURNAL_NAME;
    static const char* const MANIFEST_NAME;
    static const char* const TEMP_MANIFEST_NAME;
    static const char* const VERSION_MANIFEST_NAME;
    static const char* const EXTRACTED_NAME;

private:
    struct Step {
        char kind; // 'M' move, 'R' remove
        std::string path;
    };

    std::vector<std::string> listMovableFiles(const std::vector<std::string>& files) const;
    bool writeJournal(const std::vector<Step>& steps) const;
    bool readJournal(std::vector<Step>* steps) const;
    bool run(const std::vector<Step>& steps);
    bool runNumbered(size_t number, const std::function<bool()>& step);
    bool runStep(const Step& step);
    bool move(const std::string& relative);
    bool removeWithEmptyFolders(const std::string& relative);
    bool flush(const std::vector<Step>& steps) const;
    // Flushes every path with `sync`, several at once; false (errno set) when one fails.
    bool flushAll(const std::vector<std::string>& paths, bool (*sync)(const std::string&)) const;
    bool flushFolders() const;
    bool flushFailed(const std::string& folder) const;
    bool finish();

    std::string _tempFolder;
    std::string _storagePath;
    std::string _writableFolder;
    // Storage folders whose entries the steps changed; flushed before the journal goes.
    std::set<std::string> _touchedFolders;
};

} // namespace extension
} // namespace velamo
