/*
 * Extracts in two passes over the archive: the first lists and checks every entry without writing,
 * the second creates folders and copies the files. Between them the total size is held against the
 * limits and the free space. The second pass records each file written, folder made and file
 * replaced, and those records drive either the rollback or, on success, the deletion of the
 * replaced files. Replaced files are kept until all data and folders are flushed.
 */
#include "ZipExtractor.h"

#include "Manifest.h"
#include "base/VLLog.h"
#include "shim/foundation/FileSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace velamo {
namespace extension {

namespace {

// Includes the terminating zero, so the longest name accepted has 511 bytes.
constexpr size_t kMaxFilename = 512;
constexpr size_t kBufferSize = 8192;
// A game's asset archives hold at most a few hundred megabytes; more from one archive is a bomb.
constexpr uint64_t kMaxExtractedBytes = uint64_t(512) << 20;
// Textures, sounds and scripts compress at most about 20:1; 100:1 and beyond is padding made to fill a disk.
constexpr uint64_t kMaxCompressionRatio = 100;
// Below this the ratio says nothing: a few kilobytes of text may compress far better and harm nobody.
constexpr uint64_t kRatioFloorBytes = uint64_t(4) << 20;
// Room left for saves and local storage: a full disk would break them, not just the update.
constexpr uint64_t kFreeSpaceReserve = uint64_t(32) << 20;

// Closes the archive on every path out of the extraction.
struct ZipFile {
    explicit ZipFile(const std::string& path) : handle(unzOpen64(path.c_str())) {}
    ~ZipFile() {
        if (handle != nullptr) {
            unzClose(handle);
        }
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    unzFile handle;
};

// Closes the destination on every path out of one entry's copy.
struct OutputFile {
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link. O_TRUNC lets a later
    // entry of the same name start from an empty file.
    explicit OutputFile(const std::string& path)
        : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)) {}
    ~OutputFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A write may take fewer bytes than asked: if 5000 of 8192 go out, the loop continues with the
    // other 3192. An interrupted call is repeated; a result of 0 counts as failure, so the loop
    // cannot spin.
    bool writeAll(const char* data, size_t size) const {
        while (size > 0) {
            const ssize_t written = write(fd, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= size_t(written);
        }
        return true;
    }
    int fd;
};

// The high byte of the version names the system that made the entry, 3 being Unix; only then do
// the upper 16 bits of the attributes hold a file mode. For example 0xA1FF0000 gives mode 0xA1FF,
// a symbolic link.
bool isSymlinkEntry(const unz_file_info64& info) {
    const unsigned madeBy = (info.version >> 8) & 0xff;
    return madeBy == 3 && S_ISLNK((info.external_fa >> 16) & 0xffff);
}

// A file that cannot be examined counts as 0 bytes, which under the default limits makes the ratio
// check refuse a total above the floor.
uint64_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

bool freeBytes(const std::string& folder, uint64_t* bytes) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) {
        return false;
    }
    // Counts the blocks open to unprivileged processes. The product is capped at UINT64_MAX, as a
    // wrapped one would make a huge disk look full.
    const uint64_t blocks = info.f_bavail;
    const uint64_t blockSize = info.f_frsize;
    *bytes = blockSize != 0 && blocks > UINT64_MAX / blockSize ? UINT64_MAX : blocks * blockSize;
    return true;
}

} // namespace

ExtractionLimits ExtractionLimits::defaults() {
    return ExtractionLimits{kMaxExtractedBytes, kMaxCompressionRatio, kRatioFloorBytes, kFreeSpaceReserve};
}

ZipExtractor::ZipExtractor(std::string zipPath, ExtractionLimits limits)
    : _zipPath(std::move(zipPath)), _limits(limits) {}

bool ZipExtractor::extract() {
    const size_t separator = _zipPath.find_last_of("/\\");
    if (separator == std::string::npos) {
        log("AssetsManagerEx : no root path specified for zip file %s\n", _zipPath.c_str());
        return false;
    }
    // Keeps the trailing separator, so entry names are appended to it directly.
    _root = _zipPath.substr(0, separator + 1);
    // Must be read before the unlink below, after which the path no longer leads to the archive.
    const uint64_t archiveBytes = fileSize(_zipPath);
    ZipFile zip(_zipPath);
    // The archive goes now: its open handle keeps the data, and an entry may bear its name.
    unlink(_zipPath.c_str());
    if (zip.handle == nullptr) {
        log("AssetsManagerEx : can not open downloaded zip file %s\n", _zipPath.c_str());
        return false;
    }
    std::vector<Entry> entries;
    uint64_t totalBytes = 0;
    if (!listEntries(zip.handle, &entries, &totalBytes)) {
        return false;
    }
    if (!withinLimits(totalBytes)) {
        return false;
    }
    // Divides rather than multiplying archiveBytes, which could overflow. With the defaults, 150
    // MiB from a 1 MiB archive is refused, as 150 / 100 exceeds 1, while 3 MiB from a few
    // kilobytes stays under the 4 MiB floor and passes.
    if (_limits.maxRatio != 0 && totalBytes > _limits.ratioFloorBytes && totalBytes / _limits.maxRatio > archiveBytes) {
        log("AssetsManagerEx : refusing %s: %llu bytes from an archive of %llu\n", _zipPath.c_str(),
            static_cast<unsigned long long>(totalBytes), static_cast<unsigned long long>(archiveBytes));
        return false;
    }
    _declaredBytes = totalBytes;
    // The failures above return directly because nothing has been written yet; from here on each
    // one needs the rollback.
    if (!writeEntries(zip.handle, entries) || !syncFolders()) {
        removeOutput();
        return false;
    }
    // Only now are the replaced files expendable: the new ones and their folders have been
    // flushed.
    dropSetAside();
    return true;
}

// Reads every entry's name and size before anything is written.
bool ZipExtractor::listEntries(void* zip, std::vector<Entry>* entries, uint64_t* totalBytes) const {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        log("AssetsManagerEx : can not read file global info of %s\n", _zipPath.c_str());
        return false;
    }
    char name[kMaxFilename];
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info;
        // The first call fetches only the name's length, so an overlong name is refused before the
        // second call copies it into the buffer.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= kMaxFilename ||
            unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            log("AssetsManagerEx : can not read compressed file info\n");
            return false;
        }
        // Built with the stored length, so a zero byte inside the name does not hide the rest from
        // the checks.
        const std::string entry(name, info.size_filename);
        if (!isContainedRelativePath(entry) || isSymlinkEntry(info) || (_refused && _refused(entry))) {
            log("AssetsManagerEx : refusing unsafe entry %s in %s\n", entry.c_str(), _zipPath.c_str());
            return false;
        }
        // Tested by subtraction before adding, since a wrapped sum would look small and pass the
        // limits.
        if (info.uncompressed_size > UINT64_MAX - *totalBytes) {
            log("AssetsManagerEx : refusing %s: its sizes overflow\n", _zipPath.c_str());
            return false;
        }
        *totalBytes += info.uncompressed_size;
        entries->push_back(Entry{entry, entry.back() == '/'});
        // Advances only while another entry is due, because stepping past the last one does not
        // return UNZ_OK.
        if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
            log("AssetsManagerEx : can not read next file for decompressing\n");
            return false;
        }
    }
    return true;
}

bool ZipExtractor::withinLimits(uint64_t totalBytes) const {
    if (totalBytes > _limits.maxTotalBytes) {
        log("AssetsManagerEx : refusing %s: it holds %llu bytes, more than %llu\n", _zipPath.c_str(),
            static_cast<unsigned long long>(totalBytes), static_cast<unsigned long long>(_limits.maxTotalBytes));
        return false;
    }
    uint64_t available = 0;
    // The reserve is compared first so that the unsigned subtraction cannot wrap. With 100 MiB
    // free and 32 MiB reserved, up to 68 MiB may be written. Free space that cannot be read also
    // refuses the archive.
    if (!freeBytes(_root, &available) || available < _limits.freeSpaceReserve ||
        totalBytes > available - _limits.freeSpaceReserve) {
        log("AssetsManagerEx : refusing %s: %llu bytes would not leave %llu free\n", _zipPath.c_str(),
            static_cast<unsigned long long>(totalBytes), static_cast<unsigned long long>(_limits.freeSpaceReserve));
        return false;
    }
    return true;
}

bool ZipExtractor::writeEntries(void* zip, const std::vector<Entry>& entries) {
    // Listing left the archive at its last entry. After this rewind both walks follow the same
    // order, so entries[i] describes the archive's current entry.
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        log("AssetsManagerEx : can not read next file for decompressing\n");
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        // A folder entry ends in '/'; a file entry needs the folders before its last '/'.
        const size_t slash = name.find_last_of('/');
        // "a/b/" gives "a/b", "a/b.txt" gives "a", and "b.txt" gives "", for which makeFolders has
        // nothing to do.
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
        if (!makeFolders(folder)) {
            log("AssetsManagerEx : can not create directory %s\n", (_root + name).c_str());
            return false;
        }
        if (!entries[i].folder && !writeEntry(zip, name)) {
            return false;
        }
        if (i + 1 < entries.size() && unzGoToNextFile(zip) != UNZ_OK) {
            log("AssetsManagerEx : can not read next file for decompressing\n");
            return false;
        }
    }
    return true;
}

// Copies the current entry to its file, never through a symbolic link already there.
bool ZipExtractor::writeEntry(void* zip, const std::string& name) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        log("AssetsManagerEx : can not extract file %s\n", name.c_str());
        return false;
    }
    const std::string fullPath = _root + name;
    // Has to come before the open, whose truncation would destroy the old contents.
    if (!setAside(name)) {
        log("AssetsManagerEx : can not create decompress destination file %s (errno: %d)\n", fullPath.c_str(), errno);
        unzCloseCurrentFile(zip);
        return false;
    }
    OutputFile out(fullPath);
    if (out.fd < 0) {
        log("AssetsManagerEx : can not create decompress destination file %s (errno: %d)\n", fullPath.c_str(), errno);
        unzCloseCurrentFile(zip);
        return false;
    }
    // Recorded before any data is copied, so a failure midway also removes the partial file.
    _written.push_back(name);
    _writtenNames.insert(name);
    _touchedFolders.insert(shim::folderOf(fullPath));
    char buffer[kBufferSize];
    bool ok = true;
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer, sizeof(buffer));
        if (read < 0) {
            log("AssetsManagerEx : can not read zip file %s, error code is %d\n", name.c_str(), read);
            ok = false;
            break;
        }
        if (read == 0) {
            break;
        }
        // Counts across all entries, against the sum of their listed sizes: for entries listed as
        // 100 and 200 bytes, the copy fails once the count passes 300.
        _writtenBytes += uint64_t(read);
        // The listed sizes bound the data; an entry that runs past them is not trusted further.
        if (_writtenBytes > _declaredBytes || !out.writeAll(buffer, size_t(read))) {
            log("AssetsManagerEx : can not write %s (errno: %d)\n", fullPath.c_str(), errno);
            ok = false;
            break;
        }
    }
    if (ok && !shim::syncDescriptor(out.fd)) {
        log("AssetsManagerEx : can not flush %s (errno: %d)\n", fullPath.c_str(), errno);
        ok = false;
    }
    // A checksum mismatch shows only when the entry is closed: the data is corrupt.
    const int closed = unzCloseCurrentFile(zip);
    if (ok && closed != UNZ_OK) {
        log("AssetsManagerEx : can not read zip file %s, error code is %d\n", name.c_str(), closed);
        ok = false;
    }
    return ok;
}

// Creates the missing folders of a relative folder path one by one, remembering each for removal.
bool ZipExtractor::makeFolders(const std::string& relativeFolder) {
    // For "a/b" the loop handles "a" first, then "a/b"; an empty path never enters it.
    size_t start = 0;
    while (start < relativeFolder.size()) {
        size_t end = relativeFolder.find('/', start);
        if (end == std::string::npos) {
            end = relativeFolder.size();
        }
        const std::string path = _root + relativeFolder.substr(0, end);
        struct stat info {};
        // lstat does not follow links, so a symbolic link to a folder is not taken for a folder
        // and fails the entry instead of leading the writes elsewhere.
        if (lstat(path.c_str(), &info) != 0) {
            if (mkdir(path.c_str(), 0755) != 0) {
                return false;
            }
            _madeFolders.push_back(path);
            // The parent is what gained an entry, so it is the parent that needs a flush.
            _touchedFolders.insert(shim::folderOf(path));
        } else if (!S_ISDIR(info.st_mode)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Flushing a file does not ensure that its name in the folder survives a crash, so the folders are
// flushed too, each once however many files it received.
bool ZipExtractor::syncFolders() const {
    for (const std::string& folder : _touchedFolders) {
        if (!shim::syncFolder(folder)) {
            log("AssetsManagerEx : can not flush folder %s (errno: %d)\n", folder.c_str(), errno);
            return false;
        }
    }
    return true;
}

bool ZipExtractor::setAside(const std::string& name) {
    const std::string path = _root + name;
    struct stat info {};
    // Only a file that was there before: one an earlier entry of the same name wrote is ours.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || _writtenNames.count(name) != 0) {
        // Nothing to save. A symbolic link or a folder at the path also ends here, and the open
        // that follows then fails on it.
        return true;
    }
    if (_asideFolder.empty()) {
        // mkdtemp replaces the six X's in place to get an unused name, hence the writable string.
        std::string folder = _root + ".extract-aside.XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr) {
            return false;
        }
        _asideFolder = folder + "/";
    }
    // Named by position, so "a/x.png" and "b/x.png" wait as "0" and "1" without colliding.
    const std::string aside = _asideFolder + std::to_string(_setAside.size());
    if (rename(path.c_str(), aside.c_str()) != 0) {
        return false;
    }
    _setAside.emplace_back(path, aside);
    return true;
}

// The order matters: new files go first, the replaced ones then return to their paths, and folders
// are removed last, once they can be empty.
void ZipExtractor::removeOutput() {
    for (const std::string& name : _written) {
        unlink((_root + name).c_str());
    }
    _written.clear();
    for (auto it = _setAside.rbegin(); it != _setAside.rend(); ++it) {
        if (rename(it->second.c_str(), it->first.c_str()) != 0) {
            log("AssetsManagerEx : can not put back %s (errno: %d)\n", it->first.c_str(), errno);
        }
    }
    // Emptied before dropSetAside so that it unlinks nothing: a file that could not be put back
    // stays in the aside folder, whose rmdir then fails because it is not empty.
    _setAside.clear();
    dropSetAside();
    // Newest first, as "a" was recorded before "a/b" and rmdir removes only empty folders.
    for (auto it = _madeFolders.rbegin(); it != _madeFolders.rend(); ++it) {
        rmdir(it->c_str());
    }
    _madeFolders.clear();
}

// Does nothing when no file was replaced. After a success it deletes the old files; after a
// rollback the list is already empty and only the folder remains to remove.
void ZipExtractor::dropSetAside() {
    if (_asideFolder.empty()) {
        return;
    }
    for (const auto& entry : _setAside) {
        unlink(entry.second.c_str());
    }
    _setAside.clear();
    rmdir(_asideFolder.c_str());
    _asideFolder.clear();
}

} // namespace extension
} // namespace velamo
