#pragma once

// The hot-update manager: compares the installed manifest with the server's, downloads what differs
// into a temporary folder beside the storage folder, unpacks archives, and applies the update.
// Main thread only; every outcome is an event to the single event callback.

#include "Manifest.h"
#include "network/FileStamp.h"
#include "VLEventAssetsManagerEx.h"
#include "base/VLRef.h"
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
    Manifest* getLocalManifest() const { return _localManifest; }
    Manifest* getRemoteManifest() const { return _remoteManifest; }
    int getMaxConcurrentTask() const { return _maxConcurrentTask; }
    void setMaxConcurrentTask(int max) { _maxConcurrentTask = max; }
    double getTotalBytes() const { return _totalBytes; }
    double getDownloadedBytes() const { return _downloadedBytes; }
    int getTotalFiles() const { return _totalFiles; }
    int getDownloadedFiles() const { return _totalFiles - _waitingFiles; }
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
    Manifest* loadStoredManifest();
    void chooseLocalManifest(Manifest* cached);
    bool entryAccepted(const char* busyLog);
    void prepareLocalManifest();
    void dispatchUpdateEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId = "",
                             const std::string& message = "", int curleCode = 0, int curlmCode = 0);
    void setTempManifest(Manifest* manifest);
    bool remoteIsNewer() const;
    bool acceptRemoteManifest();
    // The temporary folder goes (or is emptied) unless it holds an apply that cannot be completed
    // yet: that journal is the only record of a half-moved storage folder. False then.
    bool removeTempFolder();
    bool resetTempFolder();
    // Completes an apply a crash interrupted, under the storage folder's lock; false when one is
    // still pending.
    bool completePendingApply();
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
    // The asset's file has the manifest's MD5; the sum made as it was downloaded counts while the
    // file is unchanged since. Pool threads too: reads only.
    bool fileMatches(const std::string& assetKey, const std::string& path, const std::string& md5) const;
    void failApply(const std::string& message);
    // False when the batch's announced sizes do not fit in the free space of the temporary folder.
    bool roomForBatch() const;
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
    static bool saveRecord(Manifest& manifest, const std::string& path);
    void decompressDownloadedZip(const std::string& assetKey, const std::string& storagePath, const std::string& md5);
    void onExtracted(AsyncData* data);
    // Pool thread: checks one archive against its manifest's MD5, extracts it and records its files
    // for the apply.
    static bool extractIntoTempFolder(const std::string& zipPath, const std::string& md5, const std::string& tempFolder);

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
    Manifest* _localManifest = nullptr;
    // Always holds a reference of its own, so replacing the remote manifest never leaves it dangling.
    Manifest* _tempManifest = nullptr;
    Manifest* _remoteManifest = nullptr;
    EntryKind _updateEntry = EntryKind::NONE;
    DownloadUnits _batchUnits;
    DownloadUnits _failedUnits;
    std::vector<std::string> _downloadQueue;
    bool _resuming = false;
    // Every asset arrived but the apply failed before it changed storage: a retry applies again.
    bool _applyFailed = false;
    int _maxConcurrentTask = 32;
    int _runningTasks = 0;
    float _bytePercent = 0;
    float _filePercent = 0;
    int _totalBytesKnown = 0;
    int _sizedFiles = 0;
    double _totalBytes = 0;
    double _downloadedBytes = 0;
    std::unordered_map<std::string, double> _bytesByFile;
    // The sum of _bytesByFile's values.
    double _bytesByFileSum = 0;
    int _totalFiles = 0;
    int _waitingFiles = 0;
    float _saveThreshold = 0;
    VersionCompareHandle _versionCompareHandle;
    VerifyCallback _verifyCallback;
    EventCallback _eventCallback;
    bool _inited = false;
    std::unordered_map<std::string, std::shared_ptr<const network::DownloadTask>> _activeTasks;
    // The MD5 of each asset's file as the downloader wrote it, with the file's stamp then.
    struct WrittenDigest {
        std::string md5;
        network::FileStamp stamp;
    };
    std::unordered_map<std::string, WrittenDigest> _writtenDigests;
    // Held while a check or an update runs.
    std::unique_ptr<StorageLock> _storageLock;
    // Last: weak pointers read as null before any other member goes.
    WeakPtrFactory<AssetsManagerEx> _weakFactory{this};
};

} // namespace extension
} // namespace velamo
