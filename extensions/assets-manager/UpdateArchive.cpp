/*
 * Gates an archive in a fixed order: its location, its MD5, its entry names, then extraction and
 * the record of what came out. Each failed step returns false before the next begins, so only a
 * fully extracted archive reaches the record.
 */
#include "UpdateArchive.h"

#include "FileMd5.h"
#include "UpdateApplier.h"
#include "ZipExtractor.h"
#include "base/VLLog.h"

#include <vector>

namespace velamo {
namespace extension {

bool UpdateArchive::unpack(const std::string& zipPath, const std::string& md5, const std::string& tempFolder) {
    if (zipPath.compare(0, tempFolder.size(), tempFolder) != 0) {
        log("AssetsManagerEx : %s lies outside %s", zipPath.c_str(), tempFolder.c_str());
        return false;
    }
    // Its files are recorded for the apply only here: the archive is checked before it goes.
    if (!FileMd5::matches(zipPath, md5)) {
        log("AssetsManagerEx : %s does not match the MD5 of its manifest", zipPath.c_str());
        return false;
    }
    // The archive's folder relative to tempFolder: with "/t/" and "/t/a/b.zip" this takes 4 + 1 -
    // 3 = 2 characters, "a/"; an archive directly in "/t/" gives "".
    const std::string folder = zipPath.substr(tempFolder.size(), zipPath.find_last_of('/') + 1 - tempFolder.size());
    ZipExtractor extractor(zipPath);
    extractor.refuseEntries([&folder](const std::string& entry) { return UpdateApplier::isBookkeepingPath(folder + entry); });
    if (!extractor.extract()) {
        return false;
    }
    std::vector<std::string> files;
    for (const std::string& name : extractor.extracted()) {
        files.push_back(folder + name);
    }
    if (!UpdateApplier::recordExtracted(tempFolder, files)) {
        log("AssetsManagerEx : can not record the files extracted from %s", zipPath.c_str());
        return false;
    }
    return true;
}

} // namespace extension
} // namespace velamo
