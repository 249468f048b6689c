#pragma once

// A hot-update manifest: one version of the game's downloadable resources, read from JSON and
// written back with the update's bookkeeping (the "updating" flag and per-asset download states).

#include "base/VLRef.h"
#include "shim/foundation/ReplacingFile.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

class FileUtils;

namespace extension {

// One asset entry of a manifest, copied by value.
struct ManifestAsset {
    // The expected MD5 text, compared case-sensitively.
    std::string md5;
    // Relative to the manifest root on disk and to the package URL on the server.
    std::string path;
    // The file is a zip archive to unpack.
    bool compressed = false;
    // The size from the manifest, in bytes.
    float size = 0;
    // The asset's download state code.
    int32_t downloadState = 0;
};

// One file of a hot-update batch.
struct DownloadUnit {
    std::string srcUrl;
    std::string storagePath;
    std::string assetKey;
    float size = 0;
};

using DownloadUnits = std::unordered_map<std::string, DownloadUnit>;

class Manifest : public Ref {
public:
    enum DownloadState : int32_t { PENDING = 0, IN_PROGRESS = 1, DOWNLOADED = 2, UNTRACKED = 3 };
    enum ChangeKind : int32_t { ASSET_ADDED = 0, ASSET_REMOVED = 1, ASSET_CHANGED = 2 };

    struct AssetDiff {
        ManifestAsset entry;
        ChangeKind kind = ASSET_ADDED;
    };

    using VersionCompare = std::function<int(const std::string& versionA, const std::string& versionB)>;

    explicit Manifest(const std::string& manifestUrl = "");
    Manifest(const std::string& content, const std::string& manifestRoot);
    ~Manifest() override;

    void parseFile(const std::string& manifestUrl);
    void parseJSONString(const std::string& content, const std::string& manifestRoot);
    void parseVersion(const std::string& versionUrl);

    bool isVersionLoaded() const { return _versionLoaded; }
    bool isLoaded() const { return _loaded; }
    bool isUpdating() const { return _updating; }

    const std::string& getManifestRoot() const { return _manifestRoot; }
    void setManifestRoot(const std::string& root) { _manifestRoot = root; }
    const std::string& getPackageUrl() const { return _packageUrl; }
    const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
    const std::string& getVersion() const { return _version; }
    const std::vector<std::string>& getGroups() const { return _groups; }
    const std::unordered_map<std::string, std::string>& getGroupVerions() const { return _groupVer; }
    const std::unordered_map<std::string, ManifestAsset>& getAssets() const { return _assets; }

    void setUpdating(bool isUpdating);
    void setAssetDownloadState(const std::string& key, const DownloadState& state);
    // Writes the document through a temporary file and a rename; false (with a log line) when the
    // file cannot be written or the target exists and is not a regular file. `durability` Renamed
    // suits a record of progress that nothing is applied from unchecked.
    bool saveToFile(const std::string& filepath,
                    shim::ReplacingFile::Durability durability = shim::ReplacingFile::Durability::Flushed);

    bool versionEquals(const Manifest* b) const;
    bool versionGreater(const Manifest* b, const VersionCompare& handle) const;
    bool versionGreaterOrEquals(const Manifest* b, const VersionCompare& handle) const;
    std::unordered_map<std::string, AssetDiff> genDiff(const Manifest* b) const;
    // Where an asset is fetched from: the package URL, its path, and its MD5 as query (so that no
    // cache answers an old file). A resumed download asks for the same URL its first attempt did.
    static std::string unitUrl(const std::string& packageUrl, const ManifestAsset& asset);
    void genResumeAssetsList(DownloadUnits* units) const;
    std::vector<std::string> getSearchPaths() const;
    void prependSearchPaths();

    // Every asset path and search path stays inside the manifest root (no absolute path, no ".."
    // component); what a server sends is only used when this holds.
    bool hasContainedPaths() const;
    // A path that two assets would share in the temporary folder: the same path under two keys, or
    // one asset's path plus `bookkeepingSuffix` (where the downloader keeps another's partial
    // body). Empty when there is none.
    std::string clashingPath(const std::string& bookkeepingSuffix) const;

private:
    void loadJson(const std::string& url);
    void loadJsonFromString(const std::string& content);
    void loadVersion(const rapidjson::Document& json);
    void loadManifest(const rapidjson::Document& json);
    ManifestAsset parseAsset(const std::string& path, const rapidjson::Value& json);
    void clear();
    int compareVersions(const Manifest* b, const VersionCompare& handle) const;

    bool _versionLoaded = false;
    bool _loaded = false;
    bool _updating = false;
    FileUtils* _fileUtils = nullptr;
    std::string _manifestRoot;
    std::string _packageUrl;
    std::string _remoteManifestUrl;
    std::string _remoteVersionUrl;
    std::string _version;
    std::vector<std::string> _groups;
    std::unordered_map<std::string, std::string> _groupVer;
    std::unordered_map<std::string, ManifestAsset> _assets;
    std::vector<std::string> _searchPaths;
    rapidjson::Document _json;
    // The last read recorded a parse error (or nesting beyond the limit).
    bool _parseFailed = false;
};

// Compares dotted version strings numerically by their first four fields, of any length; text that
// does not start with a number compares with strcmp.
int cmpVersion(const std::string& a, const std::string& b);

// A relative path that cannot leave the folder it is joined to: not empty, not absolute, no ".."
// component, no NUL byte.
bool isContainedRelativePath(const std::string& path);

} // namespace extension
} // namespace velamo
