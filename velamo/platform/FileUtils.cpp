/*
 * Turns resource names into full paths and reads, writes, lists and removes files through them. A
 * relative name goes from fullPathForFilename through the lookup dictionary, then through each
 * pairing of search path and resolution folder until a candidate exists; hits are kept in
 * _fullPathCache, which is shared by file and directory lookups. The static readers and writers
 * work on the shared instance from getInstance, and whole-file reads all end in getContents. Saves
 * go through writeDataToFile, which replaces the target only after a complete write.
 */
#include "platform/FileUtils.h"

#include "base/VLLog.h"
#include "base/ZipUtils.h"
#include "platform/apple/FileUtilsApple.h"
#include "shim/foundation/ReplacingFile.h"

#include <unzip.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace velamo {

// Owns the one shared instance. The pointers getInstance hands out are not owners and end with it
// when setDelegate replaces it.
std::unique_ptr<FileUtils> FileUtils::s_sharedFileUtils;

namespace {

// One flag for the whole process, although isPopupNotify is called on an object. It turns on the
// log line for names that fullPathForFilename cannot find.
bool s_popupNotify = false;

// Both length limits are exclusive: the longest path a listing accepts has 4095 bytes, the longest
// name 255.
constexpr size_t kMaxPathLength = 4096;
constexpr size_t kMaxNameLength = 256;
// Limits how many directories nftw holds open at once, not how deep a tree may be: beyond it nftw
// closes and reopens directories, which is slower.
constexpr int kMaxOpenDescriptors = 64;
constexpr size_t kZipNameBufferSize = 260;
// Serves twice: as the largest first allocation for a zip entry and as the most bytes asked for in
// one read.
constexpr size_t kZipReadChunk = 1024 * 1024;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen needs no check here.
// The same holds for DirCloser.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// For blocks from malloc and realloc, which must go back through free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool endsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// An empty string stays empty: as a resolution it means no subfolder, and a lone slash would turn
// a relative directory into the root.
std::string withTrailingSlash(const std::string& s) {
    return (s.empty() || endsWithSlash(s)) ? s : s + "/";
}

// True when the relative path, walked component by component, climbs above its starting point.
bool climbsAboveStart(const std::string& relative) {
    // Counts the named folders entered so far. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes
    // 1, 0, -1 and is reported at once, whatever follows.
    int depth = 0;
    size_t start = 0;
    // The bound includes size() so that the last component is seen even when it is empty; start
    // then becomes size() + 1 and ends the loop.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string component = relative.substr(start, end - start);
        if (component == "..") {
            if (--depth < 0) {
                return true;
            }
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// Index of the first ".." that is a whole path component, or npos.
size_t findParentComponent(const std::string& path) {
    for (size_t pos = path.find(".."); pos != std::string::npos; pos = path.find("..", pos + 1)) {
        const bool startsComponent = pos == 0 || path[pos - 1] == '/';
        // The end-of-string test comes first and keeps the index after it inside the string. In
        // "hero..png" the dots follow an "o", so the start test already rejects them.
        const bool endsComponent = pos + 2 == path.size() || path[pos + 2] == '/';
        if (startsComponent && endsComponent) {
            return pos;
        }
    }
    return std::string::npos;
}

// One directory entry as the listings see it.
struct DirectoryEntry {
    // Joined without a trailing slash, for directories too; the listings add one where they want
    // it.
    std::string path;
    std::string name;
    bool isDirectory = false;
    // Filled by stat, which follows symbolic links, so a link to a directory has isDirectory set
    // and carries the target's device and inode.
    struct stat status {};
};

// Calls visit for each entry of dirPath in stream order (with "." and ".."); stops at the first
// entry that cannot be read (name or path too long, stat failing).
template <typename Visit>
void forEachDirectoryEntry(const std::string& dirPath, Visit visit) {
    if (dirPath.empty() || dirPath.size() >= kMaxPathLength) {
        return;
    }
    std::string base = dirPath;
    // Trailing separators go so that the join below adds exactly one; the size test keeps "/" from
    // becoming empty.
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) {
        base.pop_back();
    }
    DirPtr dir(opendir(base.c_str()));
    if (!dir) {
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        DirectoryEntry e;
        // Copied because the next readdir on this stream may overwrite the entry.
        e.name = entry->d_name;
        e.path = base + "/" + e.name;
        // A dangling symbolic link makes stat fail too, so it ends the listing like an overlong
        // name does.
        if (e.name.size() >= kMaxNameLength || e.path.size() >= kMaxPathLength ||
            stat(e.path.c_str(), &e.status) != 0) {
            return;
        }
        e.isDirectory = S_ISDIR(e.status.st_mode);
        visit(e);
    }
}

// The directories being walked by listFilesRecursively on this thread, by device and inode.
thread_local std::vector<std::pair<dev_t, ino_t>> t_directoriesBeingListed;

// Called by nftw for each entry. A non-zero result stops the walk and becomes nftw's own result,
// so removeDirectory fails at the first entry that stays, with those before it already gone.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    const int rv = remove(path);
    if (rv != 0) {
        perror(path);
    }
    return rv;
}

// Reads the current (opened) zip entry of the declared size in slices, so that a size the data
// does not back never turns into one huge allocation.
unsigned char* readCurrentZipEntry(unzFile zip, uint64_t declared, int64_t* size) {
    // At least one byte, because malloc(0) may return null and an empty entry would look like a
    // failure. A declared size of 2.5 MiB starts at 1 MiB, then grows to 2 and to 2.5.
    size_t capacity = size_t(std::min<uint64_t>(std::max<uint64_t>(declared, 1), kZipReadChunk));
    std::unique_ptr<unsigned char, FreeDeleter> block(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!block) {
        return nullptr;
    }
    uint64_t got = 0;
    while (got < declared) {
        if (got == capacity) {
            const size_t grown = size_t(std::min<uint64_t>(declared, uint64_t(capacity) * 2));
            auto* p = static_cast<unsigned char*>(std::realloc(block.get(), grown));
            // A failed realloc leaves the old block valid, and block still owns it and frees it on
            // return.
            if (p == nullptr) {
                return nullptr;
            }
            // realloc has already taken over the old block, so it must be released unfreed; reset
            // alone would free it a second time.
            block.release();
            block.reset(p);
            capacity = grown;
        }
        const unsigned want = unsigned(std::min<uint64_t>(capacity - got, kZipReadChunk));
        const int n = unzReadCurrentFile(zip, block.get() + got, want);
        // Zero means the data ended before the declared size, a negative value is a read or
        // inflate error. Either way no partial block is returned.
        if (n <= 0) {
            return nullptr;
        }
        got += uint64_t(n);
    }
    // Closing the entry checks its CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        return nullptr;
    }
    *size = int64_t(declared);
    // The caller now owns the block and must release it with free. The size is set only on this
    // path.
    return block.release();
}

} // namespace

// Builds the platform instance on first use, and again after setDelegate(nullptr). If allocation
// or init fails nothing is kept, so the next call tries again; callers must be ready for null.
FileUtils* FileUtils::getInstance() {
    if (!s_sharedFileUtils) {
        s_sharedFileUtils.reset(new (std::nothrow) FileUtilsApple());
        if (!s_sharedFileUtils || !s_sharedFileUtils->init()) {
            s_sharedFileUtils.reset();
            log("ERROR: Could not init VLFileUtilsApple");
            return nullptr;
        }
    }
    return s_sharedFileUtils.get();
}

// Takes ownership and destroys the previous instance with its search paths and cache. init is not
// called here, so the delegate must arrive ready for use.
void FileUtils::setDelegate(std::unique_ptr<FileUtils> delegate) {
    s_sharedFileUtils = std::move(delegate);
}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

// Lookup loops over both lists, so each needs an entry or no candidate is ever formed. The empty
// resolution stands for the search path's own folder.
bool FileUtils::init() {
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

// Needed after found files have been moved or deleted, because fullPathForFilename returns a
// cached path without looking at the disk.
void FileUtils::purgeCachedEntries() { _fullPathCache.clear(); }

// Absolute names come back normalized without an existence check. For others, all resolutions of
// one search path are tried before the next path: with A/ and B/ and the resolutions hd/ and "",
// the order is A/hd/, A/, B/hd/, B/. Misses return an empty string and are not cached, so a file
// that appears later is found.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) {
        return "";
    }
    if (isAbsolutePath(filename)) {
        return normalizePath(filename);
    }
    const auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end()) {
        return cached->second;
    }
    const std::string newFilename = getNewFilename(filename);
    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            std::string fullpath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullpath.empty()) {
                // Stored under the name asked for, not the one from the dictionary, which is why
                // replacing the dictionary has to clear the cache.
                _fullPathCache.emplace(filename, fullpath);
                return fullpath;
            }
        }
    }
    if (isPopupNotify()) {
        log("fullPathForFilename: No file found at %s. Possible missing file.", filename.c_str());
    }
    return "";
}

// The dictionary is applied once: a replacement name is not looked up again. An entry holding a
// container is treated as no entry.
std::string FileUtils::getNewFilename(const std::string& filename) const {
    const auto it = _filenameLookupDict.find(filename);
    if (it == _filenameLookupDict.end()) {
        return filename;
    }
    const Value::Type type = it->second.getType();
    if (type == Value::Type::VECTOR || type == Value::Type::MAP ||
        type == Value::Type::INT_KEY_MAP) {
        return filename;
    }
    return it->second.asString();
}

// The resolution folder goes between the name's own directory and the file: "ui/hero.png" with
// "hd/" under "/res/" becomes "/res/ui/hd/hero.png".
std::string FileUtils::getPathForFilename(const std::string& filename,
                                          const std::string& resolutionDirectory,
                                          const std::string& searchPath) const {
    const size_t slash = filename.find_last_of('/');
    const std::string fileDir = slash == std::string::npos ? "" : filename.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? filename : filename.substr(slash + 1);
    // A relative name never reaches above an absolute search path (the bundle guards its own).
    if (isAbsolutePath(searchPath) && climbsAboveStart(fileDir + resolutionDirectory + file)) {
        return "";
    }
    return getFullPathForDirectoryAndFilename(searchPath + fileDir + resolutionDirectory, file);
}

// An empty result means that isFileExistInternal did not find the normalized path, which lets the
// caller go on to its next candidate.
std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename) const {
    const std::string path = normalizePath(withTrailingSlash(directory) + filename);
    return isFileExistInternal(path) ? path : "";
}

// Places the file beside relativeFile without checking that it exists: "b.png" next to
// "fx/a.plist" gives "fx/b.png".
std::string FileUtils::fullPathFromRelativeFile(const std::string& filename,
                                                const std::string& relativeFile) {
    const size_t slash = relativeFile.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : relativeFile.substr(0, slash + 1);
    return dir + getNewFilename(filename);
}

bool FileUtils::isAbsolutePath(const std::string& path) const {
    return !path.empty() && path[0] == '/';
}

// Works on the text alone, without consulting the disk, so a ".." after a symbolic link folds by
// name and not by the link's target.
std::string FileUtils::normalizePath(const std::string& path) const {
    std::string ret;
    ret.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        if (path.compare(i, 3, "/./") == 0) {
            ret += '/';
            i += 3;
        } else {
            ret += path[i++];
        }
    }
    // A closing "/." goes together with its slash: "/a/." becomes "/a".
    if (ret.size() >= 2 && ret.compare(ret.size() - 2, 2, "/.") == 0) {
        ret.erase(ret.size() - 2);
    }
    // Only a whole ".." component folds with the one before it ("hero..png" is a name).
    while (true) {
        const size_t pos = findParentComponent(ret);
        // A ".." at index 2 or before stays, as in "../x" or "a/../x"; this also keeps pos - 2
        // from wrapping below zero.
        if (pos == std::string::npos || pos <= 2) {
            break;
        }
        // In "/res/ui/../hero.png" pos is 8 and the search from 6 finds the slash at 4; erasing
        // six characters there leaves "/res/hero.png". Every pass shortens the string, so the loop
        // ends.
        const size_t prevSlash = ret.rfind('/', pos - 2);
        if (prevSlash == std::string::npos) {
            break;
        }
        ret.erase(prevSlash, pos + 2 - prevSlash);
    }
    return ret;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    bool existDefaultRootPath = false;
    // The paths are kept as given, without the root in front, so that setDefaultResourceRootPath
    // can rebuild the list for another root.
    _originalSearchPaths = searchPaths;
    _fullPathCache.clear();
    _searchPathArray.clear();
    for (const auto& path : searchPaths) {
        const std::string prefix = isAbsolutePath(path) ? "" : _defaultResRootPath;
        _searchPathArray.push_back(withTrailingSlash(prefix + path));
        if (path == _defaultResRootPath) {
            existDefaultRootPath = true;
        }
    }
    if (!existDefaultRootPath) {
        // The default root goes last, as a fallback behind the listed paths, unless the caller
        // already gave it a place.
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

void FileUtils::addSearchPath(const std::string& searchpath, bool front) {
    const std::string prefix = isAbsolutePath(searchpath) ? "" : _defaultResRootPath;
    const std::string path = withTrailingSlash(prefix + searchpath);
    if (front) {
        // Both lists change together; a path missing from the originals would be lost at the next
        // change of the default root.
        _originalSearchPaths.insert(_originalSearchPaths.begin(), searchpath);
        _searchPathArray.insert(_searchPathArray.begin(), path);
    } else {
        _originalSearchPaths.push_back(searchpath);
        _searchPathArray.push_back(path);
    }
}

const std::vector<std::string>& FileUtils::getSearchPaths() const { return _searchPathArray; }

const std::vector<std::string>& FileUtils::getOriginalSearchPaths() const {
    return _originalSearchPaths;
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder) {
    // The stored list has slashes and possibly an added empty entry, so passing {"hd"} twice
    // compares with {"hd/", ""} and rebuilds; only an exact match keeps the cache.
    if (_searchResolutionsOrderArray == searchResolutionsOrder) {
        return;
    }
    bool existDefault = false;
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    for (const auto& order : searchResolutionsOrder) {
        if (order.empty()) {
            existDefault = true;
        }
        _searchResolutionsOrderArray.push_back(withTrailingSlash(order));
    }
    if (!existDefault) {
        // Without an empty entry, files lying directly in their folder and not in a resolution
        // subfolder would not be found.
        _searchResolutionsOrderArray.push_back("");
    }
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
    // getPathForFilename joins the pieces without adding a separator, so the slash has to be part
    // of the stored order.
    const std::string resOrder = withTrailingSlash(order);
    if (front) {
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), resOrder);
    } else {
        _searchResolutionsOrderArray.push_back(resOrder);
    }
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const {
    return _searchResolutionsOrderArray;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    if (_defaultResRootPath == path) {
        return;
    }
    _fullPathCache.clear();
    _defaultResRootPath = withTrailingSlash(path);
    // Relative search paths were stored with the old root in front, so the whole list is rebuilt
    // from the originals.
    setSearchPaths(_originalSearchPaths);
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict) {
    // Cached paths were found through the old dictionary and could now belong to other files.
    _fullPathCache.clear();
    _filenameLookupDict = filenameLookupDict;
}

// Replaces the whole dictionary with the "filenames" map of a version 1 file. If the file is not
// found, yields an empty map or has another version, the current dictionary stays.
void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return;
    }
    FileUtils* shared = getInstance();
    if (shared == nullptr) {
        return;
    }
    ValueMap dict = shared->getValueMapFromFile(fullPath);
    if (dict.empty()) {
        return;
    }
    const ValueMap& metadata = dict["metadata"].asValueMap();
    const auto version = metadata.find("version");
    // A missing version counts as 0 and is rejected below like any other wrong one.
    const int v = version == metadata.end() ? 0 : version->second.asInt();
    if (v != 1) {
        log("ERROR: Invalid filenameLookup dictionary version: %d. Filename: %s", v, filename.c_str());
        return;
    }
    setFilenameLookupDictionary(dict["filenames"].asValueMap());
}

void FileUtils::setWritablePath(const std::string& writablePath) { _writablePath = writablePath; }

void FileUtils::setPopupNotify(bool notify) { s_popupNotify = notify; }

bool FileUtils::isPopupNotify() const { return s_popupNotify; }

// The buffer is left alone when the file is not found or cannot be opened. After a short read it
// holds the bytes that did arrive, together with ReadFailed, so only OK means a complete file.
FileUtils::Status FileUtils::getContents(const std::string& filename, ResizableBuffer* buffer) {
    FileUtils* shared = getInstance();
    if (filename.empty() || shared == nullptr) {
        return Status::NotExists;
    }
    const std::string fullPath = shared->fullPathForFilename(filename);
    if (fullPath.empty()) {
        return Status::NotExists;
    }
    FilePtr fp(std::fopen(shared->getSuitableFOpen(fullPath).c_str(), "rb"));
    if (!fp) {
        return Status::OpenFailed;
    }
    struct stat statBuf {};
    // Asks the open file and not the path, so the size belongs to the file being read even if the
    // path is replaced meanwhile.
    if (fstat(fileno(fp.get()), &statBuf) == -1) {
        return Status::ReadFailed;
    }
    const size_t size = size_t(statBuf.st_size);
    buffer->resize(size);
    // A null buffer counts as a failed allocation only when bytes were wanted; for an empty file
    // it is acceptable.
    if (size > 0 && buffer->buffer() == nullptr) {
        return Status::ReadFailed;
    }
    const size_t readSize = size > 0 ? std::fread(buffer->buffer(), 1, size, fp.get()) : 0;
    if (readSize < size) {
        buffer->resize(readSize);
        return Status::ReadFailed;
    }
    return Status::OK;
}

// The status is dropped: a missing file and an empty one both give an empty string, and a short
// read gives its first part. getDataFromFile behaves alike.
std::string FileUtils::getStringFromFile(const std::string& filename) {
    std::string s;
    getContents(filename, &s);
    return s;
}

Data FileUtils::getDataFromFile(const std::string& filename) {
    Data d;
    getContents(filename, &d);
    return d;
}

// Unlike getDataFromFile, a short read gives null here and not a part. mode only has to be
// non-null, since getContents reads in binary whatever it says. The block passes to the caller.
unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, int64_t* size) {
    if (filename.empty() || mode == nullptr || size == nullptr) {
        if (size != nullptr) {
            *size = 0;
        }
        return nullptr;
    }
    Data d;
    if (getContents(filename, &d) != Status::OK) {
        *size = 0;
        return nullptr;
    }
    return d.takeBuffer(size);
}

// The archive path is used without a search through the search paths, and the entry name must
// match in case. On failure the result is null and the size 0; otherwise the caller frees the
// block with free.
unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath,
                                             const std::string& filename, int64_t* size) {
    if (size == nullptr) {
        return nullptr;
    }
    *size = 0;
    FileUtils* shared = getInstance();
    if (zipFilePath.empty() || shared == nullptr) {
        return nullptr;
    }
    struct ZipCloser {
        void operator()(void* zip) const { unzClose(zip); }
    };
    std::unique_ptr<void, ZipCloser> zip(unzOpen64(shared->getSuitableFOpen(zipFilePath).c_str()));
    if (!zip || unzLocateFile(zip.get(), filename.c_str(), 1) != UNZ_OK) {
        return nullptr;
    }
    unz_file_info64 info{};
    char nameBuffer[kZipNameBufferSize];
    if (unzGetCurrentFileInfo64(zip.get(), &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        return nullptr;
    }
    // Tested before any data is inflated, so an entry declaring too much costs no memory. The
    // entry is already open here and has to be closed.
    if (info.uncompressed_size > uint64_t(ZipUtils::kMaxInflatedSize)) {
        unzCloseCurrentFile(zip.get());
        return nullptr;
    }
    unsigned char* block = readCurrentZipEntry(zip.get(), info.uncompressed_size, size);
    if (block == nullptr) {
        // Most failures leave the entry open. After a CRC failure it is closed already, and
        // minizip answers the second close with an error code that is ignored.
        unzCloseCurrentFile(zip.get());
    }
    return block;
}

// The base class parses nothing. loadFilenameLookupDictionaryFromFile takes an empty map as
// nothing read and keeps its dictionary.
ValueMap FileUtils::getValueMapFromFile(const std::string&) { return ValueMap(); }

ValueMap FileUtils::getValueMapFromData(const char*, int) { return ValueMap(); }

ValueVector FileUtils::getValueVectorFromFile(const std::string&) { return ValueVector(); }

bool FileUtils::writeToFile(const ValueMap&, const std::string&) { return false; }

void FileUtils::valueMapCompact(ValueMap&) {}

void FileUtils::valueVectorCompact(ValueVector&) {}

// An empty string is refused, so this cannot create an empty file or empty an existing one.
bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath) {
    if (dataStr.empty()) {
        return false;
    }
    // The string's bytes are lent to a Data for the call and taken back before it can free them.
    struct Loan {
        Data data;
        // A destructor body runs before the members are destroyed, and on every way out, so data
        // no longer holds the string's bytes when its own destructor runs.
        ~Loan() { data.takeBuffer(nullptr); }
    } loan;
    // The const_cast serves only fastSet's parameter type; writeDataToFile takes the data as const
    // and just reads it.
    loan.data.fastSet(reinterpret_cast<unsigned char*>(const_cast<char*>(dataStr.data())),
                      int64_t(dataStr.size()));
    return writeDataToFile(loan.data, fullPath);
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
    FileUtils* shared = getInstance();
    if (fullPath.empty() || data.isNull() || shared == nullptr) {
        return false;
    }
    const std::string target = shared->getSuitableFOpen(fullPath);
    // A file the game may not write stays refused, as opening it for writing would be.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
        return false;
    }
    // Written beside the target and renamed over it: a process killed during a save leaves the
    // previous file whole, never a torn one.
    shim::ReplacingFile out(target);
    if (out.file() == nullptr) {
        return false;
    }
    const size_t size = size_t(data.getSize());
    const bool written = std::fwrite(data.getBytes(), 1, size, out.file()) == size;
    // The commit is reached only when all bytes were accepted; a short write returns false without
    // replacing the target.
    return written && out.commit(shim::ReplacingFile::Durability::Renamed);
}

std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const { return filenameUtf8; }

// An absolute path is checked on disk each time. A relative name found earlier is answered from
// the cache, even if its file has gone since.
bool FileUtils::isFileExist(const std::string& filename) const {
    if (isAbsolutePath(filename)) {
        return isFileExistInternal(normalizePath(filename));
    }
    return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const {
    struct stat st {};
    return stat(dirPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    if (dirPath.empty()) {
        return false;
    }
    if (isAbsolutePath(dirPath)) {
        return isDirectoryExistInternal(normalizePath(dirPath));
    }
    const auto cached = _fullPathCache.find(dirPath);
    // A cached path is checked again, because the cache is shared with files and the directory may
    // have been removed.
    if (cached != _fullPathCache.end()) {
        return isDirectoryExistInternal(cached->second);
    }
    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            // The joined path below is absolute, and fullPathForFilename returns those before
            // getPathForFilename can apply its own guard, so the climb is tested here.
            if (isAbsolutePath(searchPath) && climbsAboveStart(dirPath + resolution)) {
                continue;
            }
            const std::string fullpath = fullPathForFilename(searchPath + dirPath + resolution);
            if (!fullpath.empty() && isDirectoryExistInternal(fullpath)) {
                _fullPathCache.emplace(dirPath, fullpath);
                return true;
            }
        }
    }
    return false;
}

// A relative name that is not found gives 0, as an empty name does, while a failing stat gives -1;
// so a missing absolute path gives -1.
int64_t FileUtils::getFileSize(const std::string& filepath) {
    if (filepath.empty()) {
        return 0;
    }
    std::string fullpath = filepath;
    if (!isAbsolutePath(filepath)) {
        fullpath = fullPathForFilename(filepath);
        if (fullpath.empty()) {
            return 0;
        }
    }
    struct stat info {};
    if (stat(fullpath.c_str(), &info) != 0) {
        return -1;
    }
    return int64_t(info.st_size);
}

// Keeps the dot and lowers the case: "Hero.PNG" gives ".png".
std::string FileUtils::getFileExtension(const std::string& filePath) const {
    const size_t pos = filePath.find_last_of('.');
    if (pos == std::string::npos) {
        return "";
    }
    std::string ext = filePath.substr(pos);
    // tolower is defined only for values of unsigned char and EOF, so bytes above 127 must not
    // reach it as negative chars.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// "/a/b.png" gives "/a". A path whose only slash is the leading one gives an empty string, like
// one without slashes.
std::string FileUtils::getFileDir(const std::string& path) const {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return "";
    }
    return normalizePath(path.substr(0, slash));
}

// Directories end in a slash, which is how a caller tells them from files. A name that is not
// found resolves to an empty path, which isDirectoryExist rejects.
std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
    std::vector<std::string> files;
    const std::string fullpath = fullPathForFilename(dirPath);
    if (!isDirectoryExist(fullpath)) {
        return files;
    }
    forEachDirectoryEntry(fullpath, [&files](const DirectoryEntry& e) {
        files.push_back(e.isDirectory ? e.path + "/" : e.path);
    });
    return files;
}

// Appends to files without clearing it, each directory before its contents. The recursion calls
// this method again with absolute paths, which skip the search.
void FileUtils::listFilesRecursively(const std::string& dirPath,
                                     std::vector<std::string>* files) const {
    const std::string fullpath = fullPathForFilename(dirPath);
    if (files == nullptr || !isDirectoryExist(fullpath)) {
        return;
    }
    struct stat self {};
    if (stat(fullpath.c_str(), &self) != 0) {
        return;
    }
    auto& walking = t_directoriesBeingListed;
    // Device and inode identify a directory whatever path leads to it. It must be on the list
    // before its entries are visited, so that a link to itself is recognised.
    walking.emplace_back(self.st_dev, self.st_ino);
    std::vector<std::string> subdirectories;
    forEachDirectoryEntry(fullpath, [&](const DirectoryEntry& e) {
        // Leaves out hidden entries and with them "." and "..", which would otherwise lead back up
        // the tree.
        if (e.name[0] == '.') {
            return;
        }
        if (!e.isDirectory) {
            files->push_back(e.path);
            return;
        }
        files->push_back(e.path + "/");
        const auto id = std::make_pair(e.status.st_dev, e.status.st_ino);
        // A symbolic link back to a directory being walked would recurse forever.
        if (std::find(walking.begin(), walking.end(), id) == walking.end()) {
            listFilesRecursively(e.path + "/", files);
        }
    });
    // Only the directories above the current one stay listed, so a directory reachable by two
    // separate links is walked both times.
    walking.pop_back();
}

bool FileUtils::createDirectory(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (isDirectoryExist(path)) {
        return true;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < path.size()) {
        const size_t sep = path.find_first_of("/\\", start);
        const size_t end = sep == std::string::npos ? path.size() : sep + 1;
        // Each piece keeps its separator: "/a/b" splits into "/", "a/" and "b", and the loop below
        // tries "/", "/a/" and "/a/b" in turn.
        pieces.push_back(path.substr(start, end - start));
        start = end;
    }
    std::string subpath;
    for (const auto& piece : pieces) {
        subpath += piece;
        DirPtr dir(opendir(subpath.c_str()));
        // EEXIST is accepted because a directory may exist without being readable, or may be
        // created by someone else between the two calls.
        if (!dir && mkdir(subpath.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool FileUtils::removeDirectory(const std::string& path) {
    // FTW_DEPTH visits contents before their directory, since remove fails on one that is not
    // empty. FTW_PHYS deletes a symbolic link itself and leaves its target alone.
    return nftw(path.c_str(), removeEntry, kMaxOpenDescriptors, FTW_DEPTH | FTW_PHYS) == 0;
}

// remove also deletes an empty directory, not only files.
bool FileUtils::removeFile(const std::string& filepath) { return remove(filepath.c_str()) == 0; }

bool FileUtils::renameFile(const std::string& path, const std::string& oldname,
                           const std::string& name) {
    if (path.empty()) {
        return false;
    }
    // The parts are joined as they are, so path must end in a slash.
    return renameFile(path + oldname, path + name);
}

bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath) {
    if (oldfullpath.empty() || newfullpath.empty()) {
        return false;
    }
    // An existing file at the new path is replaced in one step. rename cannot move between file
    // systems and fails there.
    const int errorCode = rename(oldfullpath.c_str(), newfullpath.c_str());
    if (errorCode != 0) {
        log("Fail to rename file %s to %s !Error code is %d", oldfullpath.c_str(),
            newfullpath.c_str(), errorCode);
        return false;
    }
    return true;
}

} // namespace velamo
