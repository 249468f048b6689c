#pragma once

// Unpacks one downloaded archive into the folder that holds it, within bounds on what it may write:
// an archive that would pass them, or that holds an unsafe entry, is refused before its first entry
// is written, and a failure part way leaves the folder as it was: what the extraction created goes
// and the files it replaced come back.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velamo {
namespace extension {

struct ExtractionLimits {
    // Bytes all entries together may hold.
    uint64_t maxTotalBytes;
    // Bytes written per byte of archive, checked once the total passes ratioFloorBytes (0: none).
    uint64_t maxRatio;
    uint64_t ratioFloorBytes;
    // Free bytes that must remain on the file system after extraction.
    uint64_t freeSpaceReserve;

    static ExtractionLimits defaults();
};

class ZipExtractor {
public:
    explicit ZipExtractor(std::string zipPath, ExtractionLimits limits = ExtractionLimits::defaults());

    // Removes the archive in every case (once it is open, so that an entry may take its name) and
    // writes its entries, each flushed to the device. False at the first unsafe or unreadable entry,
    // failed write or limit; what was written is then removed and what it replaced put back. Any thread.
    bool extract();

    // Entries (by name in the archive) that `refused` answers true for make the archive unsafe.
    void refuseEntries(std::function<bool(const std::string& entry)> refused) { _refused = std::move(refused); }

    // The files written, relative to the archive's folder, once extract() succeeded.
    const std::vector<std::string>& extracted() const { return _written; }

private:
    struct Entry {
        std::string name;
        bool folder;
    };

    bool listEntries(void* zip, std::vector<Entry>* entries, uint64_t* totalBytes) const;
    bool withinLimits(uint64_t totalBytes) const;
    bool writeEntries(void* zip, const std::vector<Entry>& entries);
    bool writeEntry(void* zip, const std::string& name);
    bool makeFolders(const std::string& relativeFolder);
    bool syncFolders() const;
    // Moves a file the entry `name` is about to replace aside, so that a failure can put it back.
    bool setAside(const std::string& name);
    void removeOutput();
    void dropSetAside();

    std::string _zipPath;
    std::string _root;
    ExtractionLimits _limits;
    std::function<bool(const std::string&)> _refused;
    uint64_t _writtenBytes = 0;
    uint64_t _declaredBytes = 0;
    std::vector<std::string> _written;
    std::set<std::string> _writtenNames;
    std::vector<std::string> _madeFolders;
    std::set<std::string> _touchedFolders;
    // A folder beside the entries holding the files they replaced, made at the first one.
    std::string _asideFolder;
    // Each replaced file's path and where it waits.
    std::vector<std::pair<std::string, std::string>> _setAside;
};

} // namespace extension
} // namespace velamo
