#pragma once

#include "platform/FileUtils.h"

#include <memory>
#include <string>

namespace velamo {

// The platform file service: relative names live in the application bundle, the writable path
// is the Documents directory, and property lists (XML or binary) read into and write from
// ValueMap and ValueVector.
class FileUtilsApple : public FileUtils {
public:
    FileUtilsApple();
    ~FileUtilsApple() override;

    // As set with setWritablePath, else the Documents directory followed by "/".
    std::string getWritablePath() const override;

    // Maps with a dictionary root; other roots and unreadable data give an empty map.
    // Data and date elements read as none (so writing the map back leaves them out); each one
    // logs "FileUtils: plist data at \"<path>\" has no Value form and reads as nothing" (or
    // "plist date"), the path being its keys joined by "/" with array indices as "[i]".
    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;

    bool createDirectory(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;

    class IMPL;

protected:
    bool isFileExistInternal(const std::string& filePath) const override;
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) const override;
    // Erase none values at every depth.
    void valueMapCompact(ValueMap& valueMap) override;
    void valueVectorCompact(ValueVector& valueVector) override;

private:
    std::unique_ptr<IMPL> pimpl_;
};

} // namespace velamo
