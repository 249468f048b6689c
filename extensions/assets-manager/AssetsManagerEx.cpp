#include "AssetsManagerEx.h"

#include "DownloadUnitBuilder.h"
#include "FileMd5.h"
#include "ParallelWork.h"
#include "PendingApply.h"
#include "StorageLock.h"
#include "UpdateApplier.h"
#include "VLAsyncTaskPool.h"
#include "ZipExtractor.h"
#include "base/VLLog.h"
#include "network/VLDownloader.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace velamo {
namespace extension {

namespace {

constexpr int kDownloadTimeoutSeconds = 45;
// Where the downloader keeps an asset's partial body, beside the asset's own file.
constexpr const char* kPartialSuffix = ".tmp";

const char* const VERSION_FILENAME = "version.manifest";
const char* const TEMP_MANIFEST_FILENAME = "project.manifest.temp";
const char* const MANIFEST_FILENAME = "project.manifest";

// The first asset path that would take the name of the update's own records; empty when none does.
std::string bookkeepingPathIn(const Manifest& manifest) {
    for (const auto& entry : manifest.getAssets()) {
        if (UpdateApplier::isBookkeepingPath(entry.second.path)) {
            return entry.second.path;
        }
    }
    return std::string();
}

std::string format(const char* pattern, int value) {
    char text[128];
    snprintf(text, sizeof(text), pattern, value);
    return text;
}

} // namespace

const std::string AssetsManagerEx::VERSION_ID = "@version";
const std::string AssetsManagerEx::MANIFEST_ID = "@manifest";

struct AssetsManagerEx::AsyncData {
    std::string assetKey;
    std::string zipPath;
    std::string md5;
    std::string tempFolder;
    bool succeeded = false;
};

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath) {
    init(manifestUrl, storagePath);
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 const VersionCompareHandle& handle)
    : _versionCompareHandle(handle) {
    init(manifestUrl, storagePath);
}

AssetsManagerEx::~AssetsManagerEx() {
    _downloader->onTaskError = nullptr;
    _downloader->onFileTaskSuccess = nullptr;
    _downloader->onTaskProgress = nullptr;
    for (Manifest* manifest : {_localManifest, _tempManifest, _remoteManifest}) {
        if (manifest != nullptr) {
            manifest->release();
        }
    }
}

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath) {
    auto* manager = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (manager != nullptr) {
        manager->autorelease();
    }
    return manager;
}

void AssetsManagerEx::init(const std::string& manifestUrl, const std::string& storagePath) {
    char address[32];
    snprintf(address, sizeof(address), "%p", static_cast<void*>(this));
    _eventName = std::string("__vl_assets_manager_") + address;
    _fileSystem = FileUtils::getInstance();

    // The apply flushes every file it moves, all at once, after checking each against its MD5: the
    // downloads need not flush one by one. Each body is hashed as it is written, so that the check
    // reads again only the files changed since.
    network::DownloaderHints hints{uint32_t(_maxConcurrentTask), kDownloadTimeoutSeconds, kPartialSuffix, false,
                                   true};
    _downloader = std::make_shared<network::Downloader>(hints);
    _downloader->onTaskError = [this](const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                                      const std::string& errorStr) {
        onError(task, errorCode, errorCodeInternal, errorStr);
    };
    _downloader->onTaskProgress = [this](const network::DownloadTask& task, int64_t /*bytesReceived*/,
                                         int64_t totalBytesReceived, int64_t totalBytesExpected) {
        onProgress(double(totalBytesExpected), double(totalBytesReceived), task.requestURL, task.identifier);
    };
    _downloader->onFileTaskSuccess = [this](const network::DownloadTask& task) {
        if (!task.writtenMd5.empty()) {
            _writtenDigests[task.identifier] = WrittenDigest{task.writtenMd5, task.writtenStamp};
        }
        onSuccess(task.requestURL, task.storagePath, task.identifier);
    };
    setStoragePath(storagePath);
    computeFilePaths();

    // An apply that a crash interrupted is completed before any manifest is read.
    completePendingApply();
    if (!manifestUrl.empty()) {
        loadLocalManifest(manifestUrl);
    }
}

void AssetsManagerEx::computeFilePaths() {
    _versionFilePath = _tempFolder + VERSION_FILENAME;
    _storedManifestPath = _storagePath + MANIFEST_FILENAME;
    _tempManifestFile = _tempFolder + TEMP_MANIFEST_FILENAME;
}

void AssetsManagerEx::adjustPath(std::string& path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath) {
    _storagePath = storagePath;
    adjustPath(_storagePath);
    // Without a folder name there is no place for "_temp" beside it.
    if (_storagePath.empty()) {
        log("AssetsManagerEx : empty storage path, nothing can be stored");
        _tempFolder.clear();
        return;
    }
    _fileSystem->createDirectory(_storagePath);
    _tempFolder = _storagePath;
    _tempFolder.insert(_tempFolder.size() - 1, "_temp");
    // The name is ours: a file there (left by anything) would block every later update.
    struct stat info {};
    const std::string tempPath = _tempFolder.substr(0, _tempFolder.size() - 1);
    if (lstat(tempPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        log("AssetsManagerEx : removing %s, which is not a folder", tempPath.c_str());
        unlink(tempPath.c_str());
    }
    _fileSystem->createDirectory(_tempFolder);
}

std::string AssetsManagerEx::basename(const std::string& path) const {
    const size_t found = path.find_last_of("/\\");
    return found == std::string::npos ? path : path.substr(0, found);
}

bool AssetsManagerEx::completePendingApply() {
    if (_storagePath.empty()) {
        return true;
    }
    const std::string writable = _fileSystem->getWritablePath();
    if (_storageLock) {
        return PendingApply::complete(writable, _storagePath, _tempFolder);
    }
    StorageLock lock(_storagePath);
    if (!lock.held()) {
        log("AssetsManagerEx : %s is being updated by another manager", _storagePath.c_str());
        return !UpdateApplier(_tempFolder, _storagePath).hasJournal();
    }
    return PendingApply::complete(writable, _storagePath, _tempFolder);
}

bool AssetsManagerEx::removeTempFolder() {
    if (_tempFolder.empty()) {
        return true;
    }
    if (!completePendingApply()) {
        log("AssetsManagerEx : keeping %s: it holds an update that could not be completed", _tempFolder.c_str());
        return false;
    }
    if (_fileSystem->isDirectoryExist(_tempFolder)) {
        _fileSystem->removeDirectory(_tempFolder);
    }
    return true;
}

bool AssetsManagerEx::resetTempFolder() {
    if (!removeTempFolder()) {
        return false;
    }
    _fileSystem->createDirectory(_tempFolder);
    return true;
}

Manifest* AssetsManagerEx::loadStoredManifest() {
    if (!_fileSystem->isFileExist(_storedManifestPath)) {
        return nullptr;
    }
    auto* cached = new (std::nothrow) Manifest();
    if (cached != nullptr) {
        cached->parseFile(_storedManifestPath);
        if (!cached->isLoaded()) {
            _fileSystem->removeFile(_storedManifestPath);
            cached->release();
            cached = nullptr;
        }
    }
    return cached;
}

// The application's manifest wins only when it is newer than the last applied update; then the
// storage folder starts over empty.
void AssetsManagerEx::chooseLocalManifest(Manifest* cached) {
    if (cached == nullptr) {
        return;
    }
    if (_localManifest->versionGreater(cached, _versionCompareHandle)) {
        _fileSystem->removeDirectory(_storagePath);
        _fileSystem->createDirectory(_storagePath);
        cached->release();
    } else {
        _localManifest->release();
        _localManifest = cached;
    }
}

bool AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl) {
    if (manifestUrl.empty() || _state != UpdateState::UNINITIALISED || _storagePath.empty()) {
        return false;
    }
    _localManifestPath = manifestUrl;
    auto* local = new (std::nothrow) Manifest();
    if (local == nullptr) {
        return false;
    }
    if (_localManifest != nullptr) {
        _localManifest->release();
    }
    _localManifest = local;

    Manifest* cached = loadStoredManifest();

    const std::vector<std::string> searchPaths = _fileSystem->getSearchPaths();
    if (cached != nullptr) {
        std::vector<std::string> trimmed = searchPaths;
        for (const std::string& path : cached->getSearchPaths()) {
            auto found = std::find(trimmed.begin(), trimmed.end(), path);
            if (found != trimmed.end()) {
                trimmed.erase(found);
            }
        }
        _fileSystem->setSearchPaths(trimmed);
    }
    _localManifest->parseFile(manifestUrl);
    if (cached != nullptr) {
        _fileSystem->setSearchPaths(searchPaths);
    }

    if (_localManifest->isLoaded()) {
        chooseLocalManifest(cached);
        prepareLocalManifest();
    } else if (cached != nullptr) {
        cached->release();
    }

    if (_localManifest->isLoaded()) {
        initManifests();
        _state = UpdateState::IDLE;
        return true;
    }
    log("AssetsManagerEx : No local manifest file found error.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
    return false;
}

bool AssetsManagerEx::loadLocalManifest(Manifest* localManifest, const std::string& storagePath) {
    if (_state != UpdateState::UNINITIALISED || localManifest == nullptr || !localManifest->isLoaded()) {
        return false;
    }
    if (!storagePath.empty()) {
        setStoragePath(storagePath);
        computeFilePaths();
    }
    if (_storagePath.empty()) {
        return false;
    }
    localManifest->retain();
    if (_localManifest != nullptr) {
        _localManifest->release();
    }
    _localManifest = localManifest;

    chooseLocalManifest(loadStoredManifest());
    prepareLocalManifest();
    initManifests();
    if (!_inited) {
        return false;
    }
    _state = UpdateState::IDLE;
    return true;
}

void AssetsManagerEx::prepareLocalManifest() {
    _localAssets = &_localManifest->getAssets();
    _localManifest->prependSearchPaths();
}

void AssetsManagerEx::setTempManifest(Manifest* manifest) {
    if (manifest != nullptr) {
        manifest->retain();
    }
    if (_tempManifest != nullptr) {
        _tempManifest->release();
    }
    _tempManifest = manifest;
}

void AssetsManagerEx::initManifests() {
    _inited = true;
    auto* temp = new (std::nothrow) Manifest();
    if (temp == nullptr) {
        _inited = false;
    } else {
        temp->parseFile(_tempManifestFile);
        // An unreadable record, or one whose paths leave the folder, cannot be resumed.
        const bool unusable =
            _fileSystem->isFileExist(_tempManifestFile) &&
            (!temp->isLoaded() || !temp->hasContainedPaths() || !bookkeepingPathIn(*temp).empty());
        if (unusable) {
            resetTempFolder();
            temp->release();
            temp = nullptr;
        }
        setTempManifest(temp);
        if (temp != nullptr) {
            temp->release();
        }
    }
    if (_remoteManifest != nullptr) {
        _remoteManifest->release();
    }
    _remoteManifest = new (std::nothrow) Manifest();
    if (_remoteManifest == nullptr) {
        _inited = false;
    }
    if (!_inited) {
        for (Manifest** manifest : {&_localManifest, &_tempManifest, &_remoteManifest}) {
            if (*manifest != nullptr) {
                (*manifest)->release();
                *manifest = nullptr;
            }
        }
    }
}

void AssetsManagerEx::dispatchUpdateEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId,
                                          const std::string& message, int curleCode, int curlmCode) {
    switch (code) {
        case EventAssetsManagerEx::LOCAL_MANIFEST_MISSING:
        case EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED:
        case EventAssetsManagerEx::MANIFEST_PARSE_FAILED:
        case EventAssetsManagerEx::NO_NEWER_VERSION:
        case EventAssetsManagerEx::UPDATE_DONE:
        case EventAssetsManagerEx::UPDATE_INCOMPLETE:
            // The check or the update has ended: its temporary folder is free for another manager.
            _updateEntry = EntryKind::NONE;
            _storageLock.reset();
            break;
        case EventAssetsManagerEx::ASSET_FAILED:
        case EventAssetsManagerEx::EXTRACT_FAILED:
            _updateEntry = EntryKind::NONE;
            break;
        case EventAssetsManagerEx::NEW_VERSION_AVAILABLE:
            if (_updateEntry == EntryKind::CHECK_REQUESTED) {
                _updateEntry = EntryKind::NONE;
                _storageLock.reset();
            }
            break;
        default:
            break;
    }
    if (!_eventCallback) {
        return;
    }
    auto* event = new (std::nothrow) EventAssetsManagerEx(_eventName, this, code, assetId, message, curleCode, curlmCode);
    if (event == nullptr) {
        return;
    }
    // The receiver may drop this manager; the callback object must outlive the call.
    const EventCallback callback = _eventCallback;
    callback(event);
    event->release();
}

bool AssetsManagerEx::remoteIsNewer() const {
    return !_localManifest->versionGreaterOrEquals(_remoteManifest, _versionCompareHandle);
}

bool AssetsManagerEx::acceptRemoteManifest() {
    if (!_remoteManifest->hasContainedPaths()) {
        log("AssetsManagerEx : refusing manifest %s: a path leaves the storage folder", _tempManifestFile.c_str());
        return false;
    }
    const std::string clash = _remoteManifest->clashingPath(kPartialSuffix);
    if (!clash.empty()) {
        log("AssetsManagerEx : refusing manifest %s: two assets would share the file %s", _tempManifestFile.c_str(),
            clash.c_str());
        return false;
    }
    const std::string reserved = bookkeepingPathIn(*_remoteManifest);
    if (!reserved.empty()) {
        log("AssetsManagerEx : refusing manifest %s: the asset %s would take the name of the update's own records",
            _tempManifestFile.c_str(), reserved.c_str());
        return false;
    }
    return true;
}

bool AssetsManagerEx::entryAccepted(const char* busyLog) {
    if (_updateEntry != EntryKind::NONE) {
        log("%s", busyLog);
        return false;
    }
    if (!_inited) {
        log("AssetsManagerEx : Manifests uninited.\n");
        dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return false;
    }
    if (!_localManifest->isLoaded()) {
        log("AssetsManagerEx : No local manifest file found error.\n");
        dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return false;
    }
    return lockStorage();
}

// Held from a check or an update until it ends; refused at once, never waited for.
bool AssetsManagerEx::lockStorage() {
    if (!_storageLock) {
        auto lock = std::make_unique<StorageLock>(_storagePath);
        if (!lock->held()) {
            const std::string message = "Another update is running on " + _storagePath;
            log("AssetsManagerEx : %s", message.c_str());
            dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", message);
            return false;
        }
        _storageLock = std::move(lock);
    }
    return true;
}

void AssetsManagerEx::checkUpdate() {
    if (!entryAccepted("AssetsManagerEx::checkUpdate, updateEntry isn't NONE")) {
        return;
    }
    _updateEntry = EntryKind::CHECK_REQUESTED;
    switch (_state) {
        case UpdateState::FAILED:
            _state = UpdateState::IDLE;
            downloadVersion();
            break;
        case UpdateState::IDLE:
        case UpdateState::VERSION_QUEUED:
            downloadVersion();
            break;
        case UpdateState::UPDATE_AVAILABLE:
            dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
            break;
        case UpdateState::CURRENT:
            dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
            break;
        default:
            break;
    }
}

void AssetsManagerEx::update() {
    if (!entryAccepted("AssetsManagerEx::update, updateEntry isn't NONE")) {
        return;
    }
    _updateEntry = EntryKind::UPDATE_REQUESTED;
    switch (_state) {
        case UpdateState::IDLE:
            _state = UpdateState::VERSION_QUEUED;
            downloadVersion();
            break;
        case UpdateState::VERSION_QUEUED:
            downloadVersion();
            break;
        case UpdateState::VERSION_FETCHED:
            parseVersion();
            break;
        case UpdateState::MANIFEST_QUEUED:
            downloadManifest();
            break;
        case UpdateState::MANIFEST_FETCHED:
            parseManifest();
            break;
        case UpdateState::UPDATE_AVAILABLE:
        case UpdateState::UPDATE_PREPARED:
        case UpdateState::FAILED:
            if (_remoteManifest->isLoaded()) {
                startUpdate();
            } else {
                _state = UpdateState::MANIFEST_QUEUED;
                downloadManifest();
            }
            break;
        case UpdateState::ASSETS_DOWNLOADING:
        case UpdateState::EXTRACTING:
        case UpdateState::CURRENT:
            _updateEntry = EntryKind::NONE;
            break;
        default:
            break;
    }
}

bool AssetsManagerEx::loadRemoteManifest(Manifest* remoteManifest) {
    if (!_inited || (_state != UpdateState::UNINITIALISED && _state != UpdateState::IDLE)) {
        return false;
    }
    if (remoteManifest == nullptr || !remoteManifest->isLoaded() || !remoteManifest->hasContainedPaths() ||
        !remoteManifest->clashingPath(kPartialSuffix).empty() || !bookkeepingPathIn(*remoteManifest).empty()) {
        return false;
    }
    remoteManifest->retain();
    if (_remoteManifest != nullptr) {
        _remoteManifest->release();
    }
    _remoteManifest = remoteManifest;
    if (!remoteIsNewer()) {
        _state = UpdateState::CURRENT;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
    } else {
        _state = UpdateState::UPDATE_AVAILABLE;
        dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
    }
    return true;
}

void AssetsManagerEx::downloadVersion() {
    if (_state != UpdateState::UNINITIALISED && _state != UpdateState::IDLE && _state != UpdateState::VERSION_QUEUED) {
        return;
    }
    const std::string versionUrl = _localManifest->getVersionFileUrl();
    if (!versionUrl.empty()) {
        _state = UpdateState::VERSION_FETCHING;
        _fileSystem->createDirectory(_tempFolder);
        _downloader->createDownloadFileTask(versionUrl, _versionFilePath, VERSION_ID);
    } else {
        log("AssetsManagerEx : No version file found, step skipped\n");
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    }
}

void AssetsManagerEx::parseVersion() {
    if (_state != UpdateState::VERSION_FETCHED) {
        return;
    }
    _remoteManifest->parseVersion(_versionFilePath);
    if (!_remoteManifest->isVersionLoaded()) {
        log("AssetsManagerEx : Fail to parse version file, step skipped\n");
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    } else if (!remoteIsNewer()) {
        _state = UpdateState::CURRENT;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
    } else {
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    }
}

void AssetsManagerEx::downloadManifest() {
    if (_state != UpdateState::MANIFEST_QUEUED) {
        return;
    }
    const std::string manifestUrl = _localManifest->getManifestFileUrl();
    if (!manifestUrl.empty()) {
        _state = UpdateState::MANIFEST_FETCHING;
        _fileSystem->createDirectory(_tempFolder);
        _downloader->createDownloadFileTask(manifestUrl, _tempManifestFile, MANIFEST_ID);
    } else {
        log("AssetsManagerEx : No manifest file found, check update failed\n");
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED);
        _state = UpdateState::IDLE;
    }
}

void AssetsManagerEx::parseManifest() {
    if (_state != UpdateState::MANIFEST_FETCHED) {
        return;
    }
    _remoteManifest->parseFile(_tempManifestFile);
    if (!_remoteManifest->isLoaded() || !acceptRemoteManifest()) {
        log("AssetsManagerEx : Error parsing manifest file, %s", _tempManifestFile.c_str());
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_PARSE_FAILED);
        _state = UpdateState::IDLE;
    } else if (!remoteIsNewer()) {
        _state = UpdateState::CURRENT;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
    } else {
        _state = UpdateState::UPDATE_AVAILABLE;
        if (_updateEntry == EntryKind::UPDATE_REQUESTED) {
            startUpdate();
        } else if (_updateEntry == EntryKind::CHECK_REQUESTED) {
            prepareUpdate();
        }
        dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
    }
}

void AssetsManagerEx::prepareUpdate() {
    if (_state != UpdateState::UPDATE_AVAILABLE) {
        return;
    }
    _failedUnits.clear();
    _applyFailed = false;
    _batchUnits.clear();
    _writtenDigests.clear();
    _totalFiles = _waitingFiles = 0;
    _saveThreshold = 0;
    _totalBytes = _downloadedBytes = 0;
    _sizedFiles = 0;
    _filePercent = _bytePercent = 0;
    _resuming = false;
    _bytesByFile.clear();
    _bytesByFileSum = 0;
    _totalBytesKnown = 0;

    if (_tempManifest != nullptr && _tempManifest->isLoaded() && _tempManifest->isUpdating() &&
        _tempManifest->versionEquals(_remoteManifest)) {
        saveRecord(*_tempManifest, _tempManifestFile);
        _batchUnits = DownloadUnitBuilder::forResume(*_tempManifest);
        _totalFiles = _waitingFiles = int(_batchUnits.size());
        _resuming = true;
        for (const auto& entry : _batchUnits) {
            if (entry.second.size > 0) {
                _totalBytes += entry.second.size;
            }
        }
    } else {
        if (_tempManifest != nullptr) {
            if (!resetTempFolder()) {
                failApply("Fail to start the update: an earlier one could not be completed");
                return;
            }
            saveRecord(*_remoteManifest, _tempManifestFile);
        }
        setTempManifest(_remoteManifest);
        if (_localManifest->genDiff(_remoteManifest).empty()) {
            updateSucceed();
            return;
        }
        _batchUnits = DownloadUnitBuilder::forDifference(*_localManifest, *_remoteManifest, _tempFolder);
        for (const auto& [key, unit] : _batchUnits) {
            _tempManifest->setAssetDownloadState(key, Manifest::PENDING);
            _totalBytes += unit.size;
        }
        _tempManifest->setUpdating(true);
        saveRecord(*_tempManifest, _tempManifestFile);
        _totalFiles = _waitingFiles = int(_batchUnits.size());
    }
    _state = UpdateState::UPDATE_PREPARED;
}

void AssetsManagerEx::startUpdate() {
    if (_state == UpdateState::UPDATE_AVAILABLE) {
        prepareUpdate();
    }
    if (_state != UpdateState::UPDATE_PREPARED) {
        return;
    }
    _totalBytes = 0;
    _state = UpdateState::ASSETS_DOWNLOADING;
    const std::string message =
        _resuming ? format("Resuming from previous unfinished update, %d files remains to be finished.", _totalFiles)
                  : format("Start to update %d files from remote package.", _totalFiles);
    dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, "", message);
    batchDownload();
}

void AssetsManagerEx::updateAssets(const DownloadUnits& units) {
    if (!_inited) {
        log("AssetsManagerEx : Manifests uninited.\n");
        dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return;
    }
    if (_state == UpdateState::ASSETS_DOWNLOADING || _localManifest == nullptr || !_localManifest->isLoaded() ||
        _remoteManifest == nullptr || !_remoteManifest->isLoaded()) {
        return;
    }
    _state = UpdateState::ASSETS_DOWNLOADING;
    _batchUnits.clear();
    _bytesByFile.clear();
    _bytesByFileSum = 0;
    _totalBytes = _downloadedBytes = 0;
    _sizedFiles = 0;
    _filePercent = _bytePercent = 0;
    _totalFiles = _waitingFiles = int(units.size());
    _saveThreshold = 0;
    _totalBytesKnown = 0;
    _batchUnits = units;
    batchDownload();
}

void AssetsManagerEx::downloadFailedAssets() {
    // An empty retry would apply an update whose files were never all fetched; once they all were
    // and only their apply failed, the empty batch applies them again.
    if (_failedUnits.empty() && !_applyFailed) {
        log("AssetsManagerEx : No failed assets to update.\n");
        return;
    }
    if (!lockStorage()) {
        return;
    }
    log("AssetsManagerEx : Start update %lu failed assets.\n", static_cast<unsigned long>(_failedUnits.size()));
    updateAssets(_failedUnits);
}

void AssetsManagerEx::batchDownload() {
    _downloadQueue.clear();
    if (!roomForBatch()) {
        // Nothing starts: the downloads would fill the disk and fail part way.
        _failedUnits.insert(_batchUnits.begin(), _batchUnits.end());
        _waitingFiles = 0;
        onDownloadUnitsFinished();
        return;
    }
    for (const auto& [key, unit] : _batchUnits) {
        if (unit.size > 0) {
            _totalBytes += unit.size;
            ++_sizedFiles;
        }
        _downloadQueue.push_back(key);
    }
    if (_sizedFiles == _totalFiles) {
        _totalBytesKnown = 1;
    }
    queueDowload();
}

void AssetsManagerEx::queueDowload() {
    if (_waitingFiles == 0) {
        onDownloadUnitsFinished();
        return;
    }
    while (_runningTasks < _maxConcurrentTask && !_downloadQueue.empty()) {
        const std::string key = _downloadQueue.back();
        _downloadQueue.pop_back();
        ++_runningTasks;
        const DownloadUnit& unit = _batchUnits[key];
        _fileSystem->createDirectory(basename(unit.storagePath));
        auto task = _downloader->createDownloadFileTask(unit.srcUrl, unit.storagePath, unit.assetKey);
        _activeTasks.emplace(unit.assetKey, task);
        _tempManifest->setAssetDownloadState(key, Manifest::IN_PROGRESS);
    }
    if (_filePercent / 100 > _saveThreshold) {
        saveTempManifest();
        _saveThreshold += 0.1f;
    }
}

// Renamed into place, not flushed: what it records is where to resume, and nothing is applied from
// it unchecked (each file passes its MD5 first, and the apply flushes what it moves). A kill leaves
// the old record or the new one whole; a power loss at worst an unreadable one, and a fresh start.
bool AssetsManagerEx::saveRecord(Manifest& manifest, const std::string& path) {
    return manifest.saveToFile(path, shim::ReplacingFile::Durability::Renamed);
}

void AssetsManagerEx::saveTempManifest() {
    if (_tempManifest != nullptr && !saveRecord(*_tempManifest, _tempManifestFile)) {
        log("AssetsManagerEx : Fail to save the progress of the update to %s", _tempManifestFile.c_str());
    }
}

void AssetsManagerEx::onDownloadUnitsFinished() {
    saveTempManifest();
    if (!_failedUnits.empty()) {
        _state = UpdateState::FAILED;
        dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE);
    } else if (_state == UpdateState::ASSETS_DOWNLOADING) {
        updateSucceed();
    }
}

bool AssetsManagerEx::roomForBatch() const {
    uint64_t needed = 0;
    for (const auto& entry : _batchUnits) {
        // Sizes come from the manifest: a negative or absurd one counts as unknown.
        if (entry.second.size > 0 && entry.second.size < float(uint64_t(1) << 62)) {
            const uint64_t size = uint64_t(entry.second.size);
            needed = size > UINT64_MAX - needed ? UINT64_MAX : needed + size;
        }
    }
    struct statvfs info {};
    if (needed == 0 || statvfs(_tempFolder.c_str(), &info) != 0) {
        return true;
    }
    const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const uint64_t available =
        blockSize != 0 && info.f_bavail > UINT64_MAX / blockSize ? UINT64_MAX : uint64_t(info.f_bavail) * blockSize;
    if (needed <= available) {
        return true;
    }
    log("AssetsManagerEx : the update needs %llu bytes in %s, %llu are free", static_cast<unsigned long long>(needed),
        _tempFolder.c_str(), static_cast<unsigned long long>(available));
    return false;
}

void AssetsManagerEx::freeTempFolderWhenFull(int errorCode, int errorCodeInternal) {
    if (errorCode != network::DOWNLOAD_FILE_FAILED || (errorCodeInternal != ENOSPC && errorCodeInternal != EDQUOT)) {
        return;
    }
    log("AssetsManagerEx : the disk is full: removing the files of an earlier update from %s", _tempFolder.c_str());
    // The record went with its files: nothing is resumed from it.
    if (resetTempFolder()) {
        setTempManifest(nullptr);
    }
}

void AssetsManagerEx::onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& errorStr) {
    if (task.identifier == VERSION_ID || task.identifier == MANIFEST_ID) {
        freeTempFolderWhenFull(errorCode, errorCodeInternal);
    }
    if (task.identifier == VERSION_ID) {
        log("AssetsManagerEx : Fail to download version file, step skipped\n");
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    } else if (task.identifier == MANIFEST_ID) {
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED, task.identifier, errorStr, errorCode,
                            errorCodeInternal);
        _state = UpdateState::FAILED;
    } else {
        _activeTasks.erase(task.identifier);
        fileError(task.identifier, errorStr, errorCode, errorCodeInternal);
    }
}

void AssetsManagerEx::onProgress(double total, double downloaded, const std::string& /*url*/,
                                 const std::string& assetKey) {
    if (assetKey == VERSION_ID || assetKey == MANIFEST_ID) {
        _bytePercent = float(100 * downloaded / total);
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, assetKey);
        return;
    }
    // A file's first report counts from its next one on.
    auto known = _bytesByFile.find(assetKey);
    if (known != _bytesByFile.end()) {
        _bytesByFileSum += downloaded - known->second;
        known->second = downloaded;
    }
    _downloadedBytes = _bytesByFileSum;
    if (known == _bytesByFile.end()) {
        _tempManifest->setAssetDownloadState(assetKey, Manifest::IN_PROGRESS);
        _bytesByFile.emplace(assetKey, downloaded);
        _bytesByFileSum += downloaded;
        auto unit = _batchUnits.find(assetKey);
        if (unit != _batchUnits.end() && unit->second.size == 0) {
            _totalBytes += total;
            ++_sizedFiles;
            if (_sizedFiles == _totalFiles) {
                _totalBytesKnown = 1;
            }
        }
    }
    if (_totalBytesKnown != 0 && _state == UpdateState::ASSETS_DOWNLOADING) {
        const float percent = float(100 * _downloadedBytes / _totalBytes);
        if (int(percent) != int(_bytePercent)) {
            _bytePercent = percent;
            dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, assetKey);
        }
    }
}

void AssetsManagerEx::onSuccess(const std::string& /*srcUrl*/, const std::string& storagePath,
                                const std::string& assetKey) {
    if (assetKey == VERSION_ID) {
        _state = UpdateState::VERSION_FETCHED;
        parseVersion();
        return;
    }
    if (assetKey == MANIFEST_ID) {
        _state = UpdateState::MANIFEST_FETCHED;
        parseManifest();
        return;
    }
    _activeTasks.erase(assetKey);
    const auto& assets = _remoteManifest->getAssets();
    auto asset = assets.find(assetKey);
    bool accepted = true;
    if (asset != assets.end() && _verifyCallback) {
        // The callback may replace itself; keep the one being called alive.
        const VerifyCallback verify = _verifyCallback;
        accepted = verify(storagePath, asset->second);
    }
    if (!accepted) {
        fileError(assetKey, "Asset file verification failed after downloaded");
    } else if (asset != assets.end() && asset->second.compressed) {
        decompressDownloadedZip(assetKey, storagePath, asset->second.md5);
    } else {
        fileSuccess(assetKey, storagePath);
    }
}

void AssetsManagerEx::fileSuccess(const std::string& assetKey, const std::string& /*storagePath*/) {
    _tempManifest->setAssetDownloadState(assetKey, Manifest::DOWNLOADED);
    _failedUnits.erase(assetKey);
    if (_batchUnits.count(assetKey) != 0) {
        --_waitingFiles;
        _filePercent = 100.f * float(_totalFiles - _waitingFiles) / float(_totalFiles);
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED);
    }
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_DOWNLOADED, assetKey);
    _runningTasks = std::max(0, _runningTasks - 1);
    queueDowload();
}

void AssetsManagerEx::fileError(const std::string& assetKey, const std::string& errorStr, int errorCode,
                                int errorCodeInternal) {
    _writtenDigests.erase(assetKey);
    auto unit = _batchUnits.find(assetKey);
    if (unit != _batchUnits.end()) {
        --_waitingFiles;
        _failedUnits.emplace(unit->second.assetKey, unit->second);
    }
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_FAILED, assetKey, errorStr, errorCode, errorCodeInternal);
    _tempManifest->setAssetDownloadState(assetKey, Manifest::PENDING);
    _runningTasks = std::max(0, _runningTasks - 1);
    queueDowload();
}

void AssetsManagerEx::decompressDownloadedZip(const std::string& assetKey, const std::string& storagePath,
                                              const std::string& md5) {
    auto owned = std::make_unique<AsyncData>(AsyncData{assetKey, storagePath, md5, _tempFolder, false});
    AsyncData* data = owned.get();
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_TYPE_2,
        [weak = weakPtr()](void* param) {
            std::unique_ptr<AsyncData> result(static_cast<AsyncData*>(param));
            // A manager destroyed meanwhile drops the result.
            if (AssetsManagerEx* self = weak.get()) {
                self->onExtracted(result.get());
            }
        },
        owned.release(),
        [data]() {
            // Pool thread: only the record, the archive's folder and the list of extracted files are touched.
            data->succeeded = extractIntoTempFolder(data->zipPath, data->md5, data->tempFolder);
        });
}

bool AssetsManagerEx::extractIntoTempFolder(const std::string& zipPath, const std::string& md5,
                                            const std::string& tempFolder) {
    if (zipPath.compare(0, tempFolder.size(), tempFolder) != 0) {
        log("AssetsManagerEx : %s lies outside %s", zipPath.c_str(), tempFolder.c_str());
        return false;
    }
    // Its files are recorded for the apply only here: the archive is checked before it goes.
    if (!FileMd5::matches(zipPath, md5)) {
        log("AssetsManagerEx : %s does not match the MD5 of its manifest", zipPath.c_str());
        return false;
    }
    // The apply moves what the manifest lists and what its archives held, nothing else.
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

void AssetsManagerEx::onExtracted(AsyncData* data) {
    if (data->succeeded) {
        fileSuccess(data->assetKey, data->zipPath);
        return;
    }
    const std::string message = "Unable to decompress file " + data->zipPath;
    dispatchUpdateEvent(EventAssetsManagerEx::EXTRACT_FAILED, "", message);
    fileError(data->assetKey, message);
}

void AssetsManagerEx::failApply(const std::string& message) {
    log("AssetsManagerEx : %s", message.c_str());
    _state = UpdateState::FAILED;
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", message);
}

bool AssetsManagerEx::updateIsWhole() {
    const Manifest* record = _tempManifest != nullptr ? _tempManifest : _remoteManifest;
    const DownloadUnits units = DownloadUnitBuilder::forDifference(*_localManifest, *_remoteManifest, _tempFolder);
    std::vector<const DownloadUnits::value_type*> checks;
    for (const auto& entry : units) {
        checks.push_back(&entry);
    }
    const auto& assets = _remoteManifest->getAssets();
    std::vector<char> matches(checks.size(), 0);
    // Pool threads and this one: each reads its own file and writes its own entry.
    const AssetsManagerEx* self = this;
    ParallelWork::forEach(checks.size(), [self, &checks, &assets, &matches](size_t index) {
        const ManifestAsset& asset = assets.at(checks[index]->first);
        matches[index] =
            !asset.compressed && self->fileMatches(checks[index]->first, checks[index]->second.storagePath, asset.md5);
    });
    std::vector<std::string> damaged;
    for (size_t index = 0; index < checks.size(); ++index) {
        const auto& [key, unit] = *checks[index];
        // An archive is gone once extracted; its check ran before, and its state says it passed.
        const auto recorded = record->getAssets().find(key);
        const bool present = assets.at(key).compressed ? recorded != record->getAssets().end() &&
                                                             recorded->second.downloadState == Manifest::DOWNLOADED
                                                       : matches[index] != 0;
        if (!present) {
            log("AssetsManagerEx : %s is missing from the update or does not match its manifest",
                unit.storagePath.c_str());
            if (_tempManifest != nullptr) {
                _tempManifest->setAssetDownloadState(key, Manifest::PENDING);
            }
            _failedUnits.emplace(key, unit);
            damaged.push_back(key);
        }
    }
    if (damaged.empty()) {
        return true;
    }
    // The record is saved before any event, which may end the update or the manager.
    saveTempManifest();
    for (const std::string& key : damaged) {
        dispatchUpdateEvent(EventAssetsManagerEx::ASSET_FAILED, key, "Asset file is missing or corrupt after download");
    }
    return false;
}

bool AssetsManagerEx::fileMatches(const std::string& assetKey, const std::string& path, const std::string& md5) const {
    const auto written = _writtenDigests.find(assetKey);
    network::FileStamp now;
    if (written != _writtenDigests.end() && network::FileStamp::of(path, &now) && now == written->second.stamp) {
        // Unchanged since the downloader wrote it: the sum made while writing is the file's.
        return FileMd5::sumMatches(written->second.md5, md5);
    }
    return FileMd5::matches(path, md5);
}

void AssetsManagerEx::updateSucceed() {
    _applyFailed = false;
    if (_tempFolder.empty() || !_fileSystem->isDirectoryExist(_tempFolder)) {
        failApply("Fail to apply the update: its temporary folder is missing");
        return;
    }
    if (!updateIsWhole()) {
        failApply("Fail to apply the update: some assets are missing or do not match their manifest");
        return;
    }
    // The record written as "project.manifest" is the finished one, whatever the last save held;
    // the apply flushes it with the files it moves, before its journal names it.
    Manifest* finished = _tempManifest != nullptr ? _tempManifest : _remoteManifest;
    finished->setUpdating(false);
    if (!saveRecord(*finished, _tempFolder + MANIFEST_FILENAME)) {
        _applyFailed = true;
        failApply("Fail to apply the update: can not write its manifest");
        return;
    }
    std::vector<std::string> removals;
    for (const auto& [key, change] : _localManifest->genDiff(_remoteManifest)) {
        if (change.kind == Manifest::ASSET_REMOVED) {
            removals.push_back(change.entry.path);
        }
    }
    std::vector<std::string> files;
    for (const auto& [key, asset] : _remoteManifest->getAssets()) {
        // An archive is gone once extracted; the files it held are recorded apart.
        if (!asset.compressed) {
            files.push_back(asset.path);
        }
    }
    UpdateApplier applier(_tempFolder, _storagePath, _fileSystem->getWritablePath());
    // A journal already there is an earlier apply's, which the next start completes: this one
    // cannot begin over it.
    if (applier.hasJournal()) {
        failApply("Fail to apply the update: an earlier one could not be completed");
        return;
    }
    if (!applier.apply(files, removals)) {
        if (!applier.hasJournal()) {
            // Storage is as it was, and every file is still in the temporary folder.
            _applyFailed = true;
            failApply("Fail to apply the update: some files could not be moved");
            return;
        }
        // Storage has begun to change: the journal completes the apply, as the temporary folder
        // goes below or at the next start, and the new version is the one the game is told of.
        log("AssetsManagerEx : the update of %s is completed from its journal", _storagePath.c_str());
    }
    _localManifest->release();
    _localManifest = _remoteManifest;
    _localManifest->setManifestRoot(_storagePath);
    _remoteManifest = nullptr;
    prepareLocalManifest();
    _state = UpdateState::CURRENT;
    // Still under the storage lock, which the event releases.
    removeTempFolder();
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_DONE);
}

} // namespace extension
} // namespace velamo
