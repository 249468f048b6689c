#pragma once

// Moves a finished update from the temporary folder into the storage folder so that a crash at any
// point leaves either the old version or the new one complete: the moves are written to a journal
// first, "project.manifest" moves last, and a journal found at the next start is completed.

#include <functional>
#include <string>
#include <vector>

namespace velamo {
namespace extension {

class UpdateApplier {
public:
    // Both folders end in '/'.
    UpdateApplier(const std::string& tempFolder, const std::string& storagePath);

    // Moves every regular file of the temporary folder (but its bookkeeping files) to the same
    // relative path in storage, deletes `removals` (relative paths) unless a moved file took their
    // place, then moves "project.manifest"; the caller removes the temporary folder. False when a
    // step failed; the journal then stays for the next start.
    bool apply(const std::vector<std::string>& removals);
    // Completes an apply a crash interrupted; true when there was nothing to complete or it completed.
    bool recover();
    bool hasJournal() const;

    // Tests only: called at each step (0 before the journal is written, 1 after, then 2, 3, ... after
    // each move or removal).
    static void setStepHook(std::function<void(size_t step)> hook);

    static const char* const JOURNAL_NAME;
    static const char* const MANIFEST_NAME;
    static const char* const TEMP_MANIFEST_NAME;

private:
    struct Step {
        char kind; // 'M' move, 'R' remove
        std::string path;
    };

    std::vector<std::string> listMovableFiles() const;
    bool writeJournal(const std::vector<Step>& steps) const;
    bool readJournal(std::vector<Step>* steps) const;
    bool run(const std::vector<Step>& steps) const;
    bool move(const std::string& relative) const;
    bool finish() const;

    std::string _tempFolder;
    std::string _storagePath;
};

} // namespace extension
} // namespace velamo
