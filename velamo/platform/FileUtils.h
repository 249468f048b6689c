#pragma once

#include "base/VLData.h"
#include "base/VLValue.h"
#include "platform/ResizableBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velamo {

// The runtime's one file service: resolves short names through search paths, resolution orders
// and a lookup dictionary (caching what it finds), reads and writes files, directories and
// property lists. Read and test operations resolve names; write, remove and rename operations
// take paths as given. Holds no lock: configuration and relative lookups belong to the main
// thread, workers pass full paths only.
class FileUtils {
public:
    enum class Status {
        OK = 0,
        NotExists = 1,    // empty name, or it resolves to nothing
        OpenFailed = 2,   // could not be opened for reading
        ReadFailed = 3,   // size unreadable, or fewer bytes read than its size
    };

    // The singleton, made (and initialised) on first use; null when that failed.
    static FileUtils* getInstance();
    // Replaces the singleton, destroying the previous one; null makes the next getInstance
    // build a fresh one. Any pointer to the old object becomes invalid.
    static void setDelegate(std::unique_ptr<FileUtils> delegate);

    virtual ~FileUtils();

    // Resolution (names are resolved through the search paths unless absolute).
    virtual void purgeCachedEntries();
    virtual std::string fullPathForFilename(const std::string& filename) const;
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename,
                                                 const std::string& relativeFile);
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    void addSearchPath(const std::string& path, bool front = false);
    virtual const std::vector<std::string>& getSearchPaths() const;
    virtual const std::vector<std::string>& getOriginalSearchPaths() const;
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const { return _defaultResRootPath; }
    virtual bool isAbsolutePath(const std::string& path) const;
    // Text only: folds "/./", a final "/." and whole ".." components.
    std::string normalizePath(const std::string& path) const;

    virtual std::string getWritablePath() const = 0;
    // Stored as given (no "/" is added).
    virtual void setWritablePath(const std::string& writablePath);
    // When on, every failed resolution logs one line.
    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    // Reading.
    virtual std::string getStringFromFile(const std::string& filename);
    virtual Data getDataFromFile(const std::string& filename);
    virtual Status getContents(const std::string& filename, ResizableBuffer* buffer);
    template <typename T,
              typename = std::enable_if_t<std::is_base_of<ResizableBuffer, ResizableBufferAdapter<T>>::value>>
    Status getContents(const std::string& filename, T* buffer) {
        ResizableBufferAdapter<T> adapter(buffer);
        return getContents(filename, static_cast<ResizableBuffer*>(&adapter));
    }
    // A malloc'ed copy of the file (the caller frees it) and its size, or null with size 0.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, int64_t* size);
    // One whole entry of a zip archive (the zip path is not resolved), checked against its CRC;
    // a malloc'ed block the caller frees, or null with size 0.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath,
                                              const std::string& filename, int64_t* size);

    // Property lists (empty or false here; the platform class reads and writes them).
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath);

    // Writing: false for an empty path or content, and when any write or the close fails.
    virtual bool writeStringToFile(const std::string& dataStr, const std::string& fullPath);
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath);
    virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;

    // Files and directories.
    virtual bool isFileExist(const std::string& filename) const;
    virtual std::string getFileExtension(const std::string& filePath) const;
    std::string getFileDir(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    // Entries in directory order, "." and ".." included; directories end with "/".
    virtual std::vector<std::string> listFiles(const std::string& dirPath) const;
    // Appends every entry below the directory, a directory before its contents, hidden ones
    // skipped; a directory reached again through a symbolic link is listed but not entered.
    virtual void listFilesRecursively(const std::string& dirPath,
                                      std::vector<std::string>* files) const;
    virtual bool createDirectory(const std::string& path);
    virtual bool removeDirectory(const std::string& path);
    virtual bool removeFile(const std::string& filepath);
    // path is joined to each name as it is: end it with "/".
    virtual bool renameFile(const std::string& path, const std::string& oldname,
                            const std::string& name);
    virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
    // 0 for "" or an unresolved relative name, -1 when stat fails.
    virtual int64_t getFileSize(const std::string& filepath);

protected:
    FileUtils();

    virtual bool init();
    // The name the lookup dictionary gives for filename, else filename.
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& filePath) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    // One candidate: searchPath + the name's directory + resolutionDirectory + the file name,
    // or "" when it does not exist or a relative name would climb out of an absolute search path.
    virtual std::string getPathForFilename(const std::string& filename,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename) const;
    virtual void valueMapCompact(ValueMap& valueMap);
    virtual void valueVectorCompact(ValueVector& valueVector);

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::vector<std::string> _originalSearchPaths;
    std::string _defaultResRootPath;
    // Requested name to the full path found for it.
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    std::string _writablePath;

    static std::unique_ptr<FileUtils> s_sharedFileUtils;
};

} // namespace velamo
