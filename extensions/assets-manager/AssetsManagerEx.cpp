#include "AssetsManagerEx.h"

#include "UpdateApplier.h"
#include "VLAsyncTaskPool.h"
#include "base/VLLog.h"
#include "network/VLDownloader.h"
#include "platform/VLFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace velamo {
namespace extension {

namespace {

constexpr size_t kMaxFilename = 512;
constexpr size_t kBufferSize = 8192;
constexpr int kDownloadTimeoutSeconds = 45;

const char* const VERSION_FILENAME = "version.manifest";
const char* const TEMP_MANIFEST_FILENAME = "project.manifest.temp";
const char* const MANIFEST_FILENAME = "project.manifest";

std::string format(const char* pattern, int value) {
    char text[128];
    snprintf(text, sizeof(text), pattern, value);
    return text;
}

// Closes the archive on every path out of the extraction.
struct ZipFile {
    explicit ZipFile(const std::string& path) : handle(unzOpen(path.c_str())) {}
    ~ZipFile() {
        if (handle != nullptr) {
            unzClose(handle);
        }
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    unzFile handle;
};

bool isSymlinkEntry(const unz_file_info& info) {
    const unsigned madeBy = (info.version >> 8) & 0xff;
    return madeBy == 3 && S_ISLNK((info.external_fa >> 16) & 0xffff);
}

// Writes the current entry to `fullPath`; never through a symbolic link already there.
bool extractEntry(unzFile zip, const std::string& fullPath, const std::string& name) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        log("AssetsManagerEx : can not extract file %s\n", name.c_str());
        return false;
    }
    const int fd = open(fullPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        log("AssetsManagerEx : can not create decompress destination file %s (errno: %d)\n", fullPath.c_str(), errno);
        if (fd >= 0) {
            close(fd);
        }
        unzCloseCurrentFile(zip);
        return false;
    }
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
        if (fwrite(buffer, 1, size_t(read), out) != size_t(read)) {
            ok = false;
            break;
        }
    }
    ok = (fclose(out) == 0) && ok;
    // A checksum mismatch shows only when the entry is closed: the data is corrupt.
    const int closed = unzCloseCurrentFile(zip);
    if (ok && closed != UNZ_OK) {
        log("AssetsManagerEx : can not read zip file %s, error code is %d\n", name.c_str(), closed);
        ok = false;
    }
    return ok;
}

bool makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

} // namespace

const std::string AssetsManagerEx::VERSION_ID = "@version";
const std::string AssetsManagerEx::MANIFEST_ID = "@manifest";

struct AssetsManagerEx::AsyncData {
    std::string assetKey;
    std::string zipPath;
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

    network::DownloaderHints hints{uint32_t(_maxConcurrentTask), kDownloadTimeoutSeconds, ".tmp"};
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
        onSuccess(task.requestURL, task.storagePath, task.identifier);
    };
    setStoragePath(storagePath);
    computeFilePaths();

    // An apply that a crash interrupted is completed before any manifest is read.
    UpdateApplier applier(_tempFolder, _storagePath);
    if (applier.hasJournal() && applier.recover()) {
        removeTempFolder();
    }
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
    _fileSystem->createDirectory(_tempFolder);
}

std::string AssetsManagerEx::basename(const std::string& path) const {
    const size_t found = path.find_last_of("/\\");
    return found == std::string::npos ? path : path.substr(0, found);
}

void AssetsManagerEx::removeTempFolder() {
    if (!_tempFolder.empty() && _fileSystem->isDirectoryExist(_tempFolder)) {
        _fileSystem->removeDirectory(_tempFolder);
    }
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
            _fileSystem->isFileExist(_tempManifestFile) && (!temp->isLoaded() || !temp->hasContainedPaths());
        if (unusable) {
            _fileSystem->removeDirectory(_tempFolder);
            _fileSystem->createDirectory(_tempFolder);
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
        case EventAssetsManagerEx::ASSET_FAILED:
        case EventAssetsManagerEx::UPDATE_DONE:
        case EventAssetsManagerEx::UPDATE_INCOMPLETE:
        case EventAssetsManagerEx::EXTRACT_FAILED:
            _updateEntry = EntryKind::NONE;
            break;
        case EventAssetsManagerEx::NEW_VERSION_AVAILABLE:
            if (_updateEntry == EntryKind::CHECK_REQUESTED) {
                _updateEntry = EntryKind::NONE;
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
    if (_remoteManifest->hasContainedPaths()) {
        return true;
    }
    log("AssetsManagerEx : refusing manifest %s: a path leaves the storage folder", _tempManifestFile.c_str());
    return false;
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
    if (remoteManifest == nullptr || !remoteManifest->isLoaded() || !remoteManifest->hasContainedPaths()) {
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
    _batchUnits.clear();
    _totalFiles = _waitingFiles = 0;
    _saveThreshold = 0;
    _totalBytes = _downloadedBytes = 0;
    _sizedFiles = 0;
    _filePercent = _bytePercent = 0;
    _resuming = false;
    _bytesByFile.clear();
    _totalBytesKnown = 0;

    if (_tempManifest != nullptr && _tempManifest->isLoaded() && _tempManifest->isUpdating() &&
        _tempManifest->versionEquals(_remoteManifest)) {
        _tempManifest->saveToFile(_tempManifestFile);
        _tempManifest->genResumeAssetsList(&_batchUnits);
        _totalFiles = _waitingFiles = int(_batchUnits.size());
        _resuming = true;
        for (const auto& entry : _batchUnits) {
            if (entry.second.size > 0) {
                _totalBytes += entry.second.size;
            }
        }
    } else {
        if (_tempManifest != nullptr) {
            _fileSystem->removeDirectory(_tempFolder);
            _fileSystem->createDirectory(_tempFolder);
            _remoteManifest->saveToFile(_tempManifestFile);
        }
        setTempManifest(_remoteManifest);
        const auto diff = _localManifest->genDiff(_remoteManifest);
        if (diff.empty()) {
            updateSucceed();
            return;
        }
        const std::string& packageUrl = _remoteManifest->getPackageUrl();
        for (const auto& [key, change] : diff) {
            if (change.kind == Manifest::ASSET_REMOVED) {
                continue;
            }
            const ManifestAsset& asset = change.entry;
            _batchUnits.emplace(key, DownloadUnit{packageUrl + asset.path + "?md5=" + asset.md5,
                                                  _tempFolder + asset.path, key, asset.size});
            _tempManifest->setAssetDownloadState(key, Manifest::PENDING);
            _totalBytes += asset.size;
        }
        _tempManifest->setUpdating(true);
        _tempManifest->saveToFile(_tempManifestFile);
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
    // An empty retry would apply an update whose files were never all fetched.
    if (_failedUnits.empty()) {
        log("AssetsManagerEx : No failed assets to update.\n");
        return;
    }
    log("AssetsManagerEx : Start update %lu failed assets.\n", static_cast<unsigned long>(_failedUnits.size()));
    updateAssets(_failedUnits);
}

void AssetsManagerEx::batchDownload() {
    _downloadQueue.clear();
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

void AssetsManagerEx::saveTempManifest() {
    if (_tempManifest != nullptr && !_tempManifest->saveToFile(_tempManifestFile)) {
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

void AssetsManagerEx::onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& errorStr) {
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
    _downloadedBytes = 0;
    bool found = false;
    for (auto& entry : _bytesByFile) {
        if (entry.first == assetKey) {
            entry.second = downloaded;
            found = true;
        }
        _downloadedBytes += entry.second;
    }
    if (!found) {
        _tempManifest->setAssetDownloadState(assetKey, Manifest::IN_PROGRESS);
        _bytesByFile.emplace(assetKey, downloaded);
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
        decompressDownloadedZip(assetKey, storagePath);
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

void AssetsManagerEx::decompressDownloadedZip(const std::string& assetKey, const std::string& storagePath) {
    auto owned = std::make_unique<AsyncData>(AsyncData{assetKey, storagePath, false});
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
            // Pool thread: only the record and the archive's folder are touched.
            data->succeeded = decompress(data->zipPath);
            remove(data->zipPath.c_str());
        });
}

void AssetsManagerEx::onExtracted(AsyncData* data) {
    if (data->succeeded) {
        fileSuccess(data->assetKey, data->zipPath);
        return;
    }
    const std::string message = "Unable to decompress file " + data->zipPath;
    _fileSystem->removeFile(data->zipPath);
    dispatchUpdateEvent(EventAssetsManagerEx::EXTRACT_FAILED, "", message);
    fileError(data->assetKey, message);
}

bool AssetsManagerEx::decompress(const std::string& zipPath) {
    const size_t separator = zipPath.find_last_of("/\\");
    if (separator == std::string::npos) {
        log("AssetsManagerEx : no root path specified for zip file %s\n", zipPath.c_str());
        return false;
    }
    const std::string root = zipPath.substr(0, separator + 1);
    ZipFile zip(zipPath);
    if (zip.handle == nullptr) {
        log("AssetsManagerEx : can not open downloaded zip file %s\n", zipPath.c_str());
        return false;
    }
    unz_global_info global;
    if (unzGetGlobalInfo(zip.handle, &global) != UNZ_OK) {
        log("AssetsManagerEx : can not read file global info of %s\n", zipPath.c_str());
        return false;
    }
    char name[kMaxFilename];
    for (uLong i = 0; i < global.number_entry; ++i) {
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            log("AssetsManagerEx : can not read compressed file info\n");
            return false;
        }
        // A name that does not fit the buffer would come back cut short.
        if (info.size_filename >= kMaxFilename ||
            unzGetCurrentFileInfo(zip.handle, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            log("AssetsManagerEx : can not read compressed file info\n");
            return false;
        }
        const std::string entry(name, info.size_filename);
        const std::string fullPath = root + entry;
        if (!isContainedRelativePath(entry) || isSymlinkEntry(info)) {
            log("AssetsManagerEx : refusing unsafe entry %s in %s\n", entry.c_str(), zipPath.c_str());
            return false;
        }
        if (entry.back() == '/') {
            if (!makeFolder(fullPath.substr(0, fullPath.size() - 1))) {
                log("AssetsManagerEx : can not create directory %s\n", fullPath.c_str());
                return false;
            }
        } else {
            const size_t slash = fullPath.find_last_of("/\\");
            if (!makeFolder(fullPath.substr(0, slash))) {
                log("AssetsManagerEx : can not create directory %s\n", fullPath.c_str());
                return false;
            }
            if (!extractEntry(zip.handle, fullPath, entry)) {
                return false;
            }
        }
        if (i + 1 < global.number_entry && unzGoToNextFile(zip.handle) != UNZ_OK) {
            log("AssetsManagerEx : can not read next file for decompressing\n");
            return false;
        }
    }
    return true;
}

void AssetsManagerEx::failApply(const std::string& message) {
    log("AssetsManagerEx : %s", message.c_str());
    _state = UpdateState::FAILED;
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", message);
}

void AssetsManagerEx::updateSucceed() {
    if (_tempFolder.empty() || !_fileSystem->isDirectoryExist(_tempFolder)) {
        failApply("Fail to apply the update: its temporary folder is missing");
        return;
    }
    // The record written as "project.manifest" is the finished one, whatever the last save held.
    Manifest* finished = _tempManifest != nullptr ? _tempManifest : _remoteManifest;
    finished->setUpdating(false);
    if (!finished->saveToFile(_tempFolder + MANIFEST_FILENAME)) {
        failApply("Fail to apply the update: can not write its manifest");
        return;
    }
    std::vector<std::string> removals;
    for (const auto& [key, change] : _localManifest->genDiff(_remoteManifest)) {
        if (change.kind == Manifest::ASSET_REMOVED) {
            removals.push_back(change.entry.path);
        }
    }
    UpdateApplier applier(_tempFolder, _storagePath);
    if (!applier.apply(removals)) {
        failApply("Fail to apply the update: some files could not be moved");
        return;
    }
    _localManifest->release();
    _localManifest = _remoteManifest;
    _localManifest->setManifestRoot(_storagePath);
    _remoteManifest = nullptr;
    prepareLocalManifest();
    _state = UpdateState::CURRENT;
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_DONE);
    removeTempFolder();
}

} // namespace extension
} // namespace velamo
