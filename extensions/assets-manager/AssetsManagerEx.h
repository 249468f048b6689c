#pragma once

// The hot-update manager: compares the installed manifest with the server's, downloads what differs
// into a temporary folder beside the storage folder, unpacks archives, and applies the update.
// Main thread only; every outcome is an event to the single event callback.

#include "DownloadBatch.h"
#include "Manifest.h"
#include "VLEventAssetsManagerEx.h"
#include "base/VLRef.h"
#include "base/RefPtr.h"
#include "base/WeakPtr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

class FileUtils;

namespace network {
class Downloader;
class DownloadTask;
} // namespace network

namespace extension {

class StorageLock;
class TempFolder;

class AssetsManagerEx : public Ref {
public:
    enum class UpdateState {
        UNINITIALISED = 0,
        IDLE = 1,
        VERSION_QUEUED = 2,
        VERSION_FETCHING = 3,
        VERSION_FETCHED = 4,
        MANIFEST_QUEUED = 5,
        MANIFEST_FETCHING = 6,
        MANIFEST_FETCHED = 7,
        UPDATE_AVAILABLE = 8,
        UPDATE_PREPARED = 9,
        ASSETS_DOWNLOADING = 10,
        EXTRACTING = 11,
        CURRENT = 12,
        FAILED = 13,
    };
    enum class EntryKind : uint8_t { NONE = 0, CHECK_REQUESTED = 1, UPDATE_REQUESTED = 2 };

    using VersionCompareHandle = std::function<int(const std::string& versionA, const std::string& versionB)>;
    using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;
    using EventCallback = std::function<void(EventAssetsManagerEx* event)>;

    static const std::string VERSION_ID;
    static const std::string MANIFEST_ID;

    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                    const VersionCompareHandle& handle);
    ~AssetsManagerEx() override;

    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    void checkUpdate();
    void update();
    void prepareUpdate();
    void downloadFailedAssets();

    bool loadLocalManifest(const std::string& manifestUrl);
    bool loadLocalManifest(Manifest* localManifest, const std::string& storagePath);
    bool loadRemoteManifest(Manifest* remoteManifest);

    int getState() const { return int(_state); }
    const std::string& getStoragePath() const { return _storagePath; }
    Manifest* getLocalManifest() const { return _localManifest.get(); }
    Manifest* getRemoteManifest() const { return _remoteManifest.get(); }
    int getMaxConcurrentTask() const { return _maxConcurrentTask; }
    void setMaxConcurrentTask(int max) { _maxConcurrentTask = max; }
    double getTotalBytes() const { return _batch.totalBytes(); }
    double getDownloadedBytes() const { return _batch.downloadedBytes(); }
    int getTotalFiles() const { return _batch.totalFiles(); }
    int getDownloadedFiles() const { return _batch.totalFiles() - _batch.waitingFiles(); }
    bool isResuming() const { return _resuming; }

    void setEventCallback(const EventCallback& callback) { _eventCallback = callback; }
    void setVerifyCallback(const VerifyCallback& callback) { _verifyCallback = callback; }
    void setVersionCompareHandle(const VersionCompareHandle& handle) { _versionCompareHandle = handle; }

    // Reads as null once the manager is destroyed (events and extraction results check it).
    WeakPtr<AssetsManagerEx> weakPtr() { return _weakFactory.getWeakPtr(); }

protected:
    virtual void onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                         const std::string& errorStr);
    virtual void onProgress(double total, double downloaded, const std::string& url, const std::string& assetKey);
    virtual void onSuccess(const std::string& srcUrl, const std::string& storagePath, const std::string& assetKey);

private:
    struct AsyncData;

    void init(const std::string& manifestUrl, const std::string& storagePath);
    void setStoragePath(const std::string& storagePath);
    void computeFilePaths();
    void adjustPath(std::string& path);
    std::string basename(const std::string& path) const;
    void initManifests();
    bool entryAccepted(const char* busyLog);
    void prepareLocalManifest();
    void dispatchUpdateEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId = "",
                             const std::string& message = "", int curleCode = 0, int curlmCode = 0);
    bool remoteIsNewer() const;
    bool acceptRemoteManifest();
    // Under the storage folder's lock while a check or an update holds it.
    TempFolder temporaryFolder() const;
    bool lockStorage();

    void downloadVersion();
    void parseVersion();
    void downloadManifest();
    void parseManifest();
    void startUpdate();
    void updateSucceed();
    // Every asset the update brings lies in the temporary folder as the new manifest describes it;
    // those that do not are failed again (for a retry) and false is returned.
    bool updateIsWhole();
    void failApply(const std::string& message);
    // A version or manifest download that found the disk full: the temporary folder's files of an
    // earlier update take the room that every later check needs, and go.
    void freeTempFolderWhenFull(int errorCode, int errorCodeInternal);

    void updateAssets(const DownloadUnits& units);
    void batchDownload();
    void queueDowload();
    void onDownloadUnitsFinished();
    void fileSuccess(const std::string& assetKey, const std::string& storagePath);
    void fileError(const std::string& assetKey, const std::string& errorStr, int errorCode = 0,
                   int errorCodeInternal = 0);
    void saveTempManifest();
    void decompressDownloadedZip(const std::string& assetKey, const std::string& storagePath, const std::string& md5);
    void onExtracted(AsyncData* data);

    std::string _eventName;
    FileUtils* _fileSystem = nullptr;
    UpdateState _state = UpdateState::UNINITIALISED;
    std::shared_ptr<network::Downloader> _downloader;
    const std::unordered_map<std::string, ManifestAsset>* _localAssets = nullptr;
    std::string _storagePath;
    std::string _tempFolder;
    std::string _versionFilePath;
    std::string _storedManifestPath;
    std::string _tempManifestFile;
    std::string _localManifestPath;
    RefPtr<Manifest> _localManifest;
    // Holds a reference of its own, also when it is the remote or the local manifest.
    RefPtr<Manifest> _tempManifest;
    RefPtr<Manifest> _remoteManifest;
    EntryKind _updateEntry = EntryKind::NONE;
    // The downloads of the current batch, the failures still to retry and the progress counts.
    DownloadBatch _batch;
    bool _resuming = false;
    // Every asset arrived but the apply failed before it changed storage: a retry applies again.
    bool _applyFailed = false;
    int _maxConcurrentTask = 32;
    VersionCompareHandle _versionCompareHandle;
    VerifyCallback _verifyCallback;
    EventCallback _eventCallback;
    bool _inited = false;
    // Held while a check or an update runs.
    std::unique_ptr<StorageLock> _storageLock;
    // Last: weak pointers read as null before any other member goes.
    WeakPtrFactory<AssetsManagerEx> _weakFactory{this};
};

} // namespace extension
} // namespace velamo
