/*
 * Brings a game's stored files up to date from a remote server, one state of `_state` at a time.
 * The version file and then the manifest are downloaded, the assets that differ from the local
 * manifest go into a temporary folder, and the whole set is checked before it is moved to the
 * storage path. Each step returns unless `_state` is one it expects, and downloader callbacks
 * carry the work on. `_tempManifest` is the saved record from which an interrupted update resumes,
 * `_batch` counts the running downloads, and `_storageLock` is held until an ending event. A local
 * manifest must be loaded before a check or an update.
 */
#include "AssetsManagerEx.h"

#include "DownloadUnitBuilder.h"
#include "FinishedUpdate.h"
#include "ManifestStore.h"
#include "StorageLock.h"
#include "TempFolder.h"
#include "UpdateArchive.h"
#include "UpdateApplier.h"
#include "VLAsyncTaskPool.h"
#include "base/VLLog.h"
#include "network/VLDownloader.h"
#include "platform/FileUtils.h"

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

// The pattern must hold exactly one int conversion, such as %d. Text beyond 127 characters is cut,
// not overflowed.
std::string format(const char* pattern, int value) {
    char text[128];
    snprintf(text, sizeof(text), pattern, value);
    return text;
}

} // namespace

// These two share one identifier space with the asset keys: the downloader callbacks compare a
// task's identifier with them first, so an asset key must equal neither.
const std::string AssetsManagerEx::VERSION_ID = "@version";
const std::string AssetsManagerEx::MANIFEST_ID = "@manifest";

// One archive's extraction, handed from the manager to the pool thread and back. It holds copies
// of the strings so that the thread never reads the manager, which may be gone by then.
// `succeeded` is the thread's answer.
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

// The handle is stored before init() runs, because init() may already load the local manifest and
// compare versions with it.
AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 const VersionCompareHandle& handle)
    : _versionCompareHandle(handle) {
    init(manifestUrl, storagePath);
}

// The callbacks set in init() capture `this`, so they are cleared before the members they use are
// destroyed.
AssetsManagerEx::~AssetsManagerEx() {
    _downloader->onTaskError = nullptr;
    _downloader->onFileTaskSuccess = nullptr;
    _downloader->onTaskProgress = nullptr;
}

// Returns an autoreleased manager, or null when memory runs out. A caller that keeps it beyond the
// current pool must retain it.
AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath) {
    auto* manager = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (manager != nullptr) {
        manager->autorelease();
    }
    return manager;
}

// The order matters: the paths are derived from the storage path, and both the pending apply and
// the manifest load work on those paths.
void AssetsManagerEx::init(const std::string& manifestUrl, const std::string& storagePath) {
    char address[32];
    snprintf(address, sizeof(address), "%p", static_cast<void*>(this));
    // The address makes the event name unique among the managers alive at the same time.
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
    // The digest is recorded before onSuccess(), because the last asset's onSuccess() can run the
    // final check of the update within the same call, and that check is given `_batch`.
    _downloader->onFileTaskSuccess = [this](const network::DownloadTask& task) {
        if (!task.writtenMd5.empty()) {
            _batch.recordWritten(task.identifier, DownloadBatch::WrittenDigest{task.writtenMd5, task.writtenStamp});
        }
        onSuccess(task.requestURL, task.storagePath, task.identifier);
    };
    setStoragePath(storagePath);
    computeFilePaths();

    // An apply that a crash interrupted is completed before any manifest is read.
    temporaryFolder().completePendingApply();
    // An empty URL leaves the manager UNINITIALISED, so a loadLocalManifest() call can still
    // supply the manifest later.
    if (!manifestUrl.empty()) {
        loadLocalManifest(manifestUrl);
    }
}

// Plain concatenation, so the storage path must already end in a slash. It has to run again
// whenever setStoragePath() changes the folders, or the manifests would be read from the old
// place.
void AssetsManagerEx::computeFilePaths() {
    _versionFilePath = _tempFolder + UpdateApplier::VERSION_MANIFEST_NAME;
    _storedManifestPath = _storagePath + UpdateApplier::MANIFEST_NAME;
    _tempManifestFile = _tempFolder + UpdateApplier::TEMP_MANIFEST_NAME;
}

// "/data/update" becomes "/data/update/", while a path that ends in a slash is kept. An empty path
// stays empty instead of turning into "/", the root, so the later tests for an empty storage path
// still work.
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
    _tempFolder = TempFolder::besides(*_fileSystem, _storagePath);
}

// Gives the folder part of a path, without its last separator: "a/b/c.png" yields "a/b". Both
// slash kinds count, and a path with neither is returned whole.
std::string AssetsManagerEx::basename(const std::string& path) const {
    const size_t found = path.find_last_of("/\\");
    return found == std::string::npos ? path : path.substr(0, found);
}

// Built anew for each use, so that it carries the current folders and whether this manager holds
// the storage lock at that moment.
TempFolder AssetsManagerEx::temporaryFolder() const {
    return TempFolder(*_fileSystem, _storagePath, _tempFolder, _storageLock != nullptr);
}

// Works once: after a success the state is no longer UNINITIALISED and further calls return false.
// A manifest that was found but could not be loaded is reported by an event, whereas a null one
// from the store just returns false.
bool AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl) {
    if (manifestUrl.empty() || _state != UpdateState::UNINITIALISED || _storagePath.empty()) {
        return false;
    }
    _localManifestPath = manifestUrl;
    const ManifestStore store(*_fileSystem);
    // The stored manifest is read first because loading the application's manifest takes it as an
    // argument. chooseLocal() then decides between the two.
    RefPtr<Manifest> stored = store.loadStored(_storedManifestPath);
    RefPtr<Manifest> application = store.loadApplication(manifestUrl, stored.get());
    if (!application) {
        return false;
    }
    if (application->isLoaded()) {
        _localManifest = store.chooseLocal(std::move(application), std::move(stored), _storagePath, _versionCompareHandle);
        prepareLocalManifest();
    } else {
        // A readable stored manifest does not stand in for an unreadable application manifest.
        _localManifest = std::move(application);
    }

    if (_localManifest->isLoaded()) {
        initManifests();
        _state = UpdateState::IDLE;
        return true;
    }
    // The state is still UNINITIALISED here, so another load can be tried after this event.
    log("AssetsManagerEx : No local manifest file found error.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
    return false;
}

// Takes a manifest the caller has already loaded in place of a URL. It still competes with the one
// in storage through chooseLocal(), so the manifest in use afterwards may not be the one passed
// in.
bool AssetsManagerEx::loadLocalManifest(Manifest* localManifest, const std::string& storagePath) {
    if (_state != UpdateState::UNINITIALISED || localManifest == nullptr || !localManifest->isLoaded()) {
        return false;
    }
    // A new storage path moves the manifest files too, so their paths are derived again before the
    // stored manifest is read.
    if (!storagePath.empty()) {
        setStoragePath(storagePath);
        computeFilePaths();
    }
    if (_storagePath.empty()) {
        return false;
    }
    const ManifestStore store(*_fileSystem);
    _localManifest = store.chooseLocal(RefPtr<Manifest>(localManifest), store.loadStored(_storedManifestPath),
                                       _storagePath, _versionCompareHandle);
    prepareLocalManifest();
    initManifests();
    if (!_inited) {
        return false;
    }
    _state = UpdateState::IDLE;
    return true;
}

// `_localAssets` points into the asset map of the current local manifest, so this must follow each
// choice of a new one, including the one made when an update has been applied.
void AssetsManagerEx::prepareLocalManifest() {
    _localAssets = &_localManifest->getAssets();
    _localManifest->prependSearchPaths();
}

// Reads the record an earlier update may have left and creates an empty remote manifest to parse
// into. Failure drops all three manifests together and leaves `_inited` false, which
// entryAccepted() tests.
void AssetsManagerEx::initManifests() {
    bool unusable = false;
    _tempManifest = ManifestStore(*_fileSystem).loadRecord(_tempManifestFile, &unusable);
    // Files whose record can not be used can not be resumed, so the folder is reset with it.
    // `_tempManifest` may then be null although `_inited` is true, which is why later code tests
    // it.
    if (unusable) {
        temporaryFolder().reset();
    }
    _remoteManifest = ManifestStore::create();
    _inited = (_tempManifest || unusable) && _remoteManifest;
    if (!_inited) {
        _localManifest.reset();
        _tempManifest.reset();
        _remoteManifest.reset();
    }
}

// Besides telling the receiver, this is where a check or an update gives up its entry and its
// lock. Code that ends one must therefore go through here, even when no callback is set.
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
        // One failed asset clears the entry but keeps the lock, since other downloads of the same
        // batch may still be writing into the temporary folder.
        case EventAssetsManagerEx::ASSET_FAILED:
        case EventAssetsManagerEx::EXTRACT_FAILED:
            _updateEntry = EntryKind::NONE;
            break;
        case EventAssetsManagerEx::NEW_VERSION_AVAILABLE:
            // A check ends with this event. For an update, parseManifest() sends it after
            // startUpdate(), when downloads may be running, so entry and lock stay.
            if (_updateEntry == EntryKind::CHECK_REQUESTED) {
                _updateEntry = EntryKind::NONE;
                _storageLock.reset();
            }
            break;
        default:
            break;
    }
    // Tested only after the switch, so the bookkeeping above happens without a receiver too.
    if (!_eventCallback) {
        return;
    }
    auto event = RefPtr<EventAssetsManagerEx>::adopt(
        new (std::nothrow) EventAssetsManagerEx(_eventName, this, code, assetId, message, curleCode, curlmCode));
    if (!event) {
        return;
    }
    // The receiver may drop this manager; the callback object must outlive the call.
    const EventCallback callback = _eventCallback;
    callback(event.get());
}

// Equal versions count as not newer: with 1.2.0 on both sides nothing is downloaded.
bool AssetsManagerEx::remoteIsNewer() const {
    return !_localManifest->versionGreaterOrEquals(_remoteManifest.get(), _versionCompareHandle);
}

// An empty refusal means the manifest is acceptable; otherwise the text is the reason and goes to
// the log. parseManifest() treats a refused manifest like one it could not parse.
bool AssetsManagerEx::acceptRemoteManifest() {
    const std::string refusal = ManifestStore::refusal(*_remoteManifest, kPartialSuffix);
    if (refusal.empty()) {
        return true;
    }
    log("AssetsManagerEx : refusing manifest %s: %s", _tempManifestFile.c_str(), refusal.c_str());
    return false;
}

// Common gate of checkUpdate() and update(). A call made while another is in progress is only
// logged: sending an ending event here would release the entry and the lock of the one still
// running.
bool AssetsManagerEx::entryAccepted(const char* busyLog) {
    if (_updateEntry != EntryKind::NONE) {
        log("%s", busyLog);
        return false;
    }
    // Tested before `_localManifest` is read, because a failed initManifests() leaves that pointer
    // null.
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
    // A lock this manager already holds is kept. That happens when update() is called after
    // ASSET_FAILED cleared the entry while the rest of the batch still runs.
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

// Only looks for a newer version. Where the answer is known from before, it is sent again without
// any download, and the event ends the check at once.
void AssetsManagerEx::checkUpdate() {
    if (!entryAccepted("AssetsManagerEx::checkUpdate, updateEntry isn't NONE")) {
        return;
    }
    _updateEntry = EntryKind::CHECK_REQUESTED;
    switch (_state) {
        // A failed state goes back to IDLE first, since downloadVersion() returns without doing
        // anything in FAILED.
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

// Picks the work up at the step `_state` has reached, so an earlier check is not repeated: after
// one that found a new version, the manifest is in memory and the downloads can start.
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
            // FAILED is also the state after the manifest itself could not be downloaded. The
            // remote manifest is then not loaded, and the work goes back to fetching it.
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
            // There is nothing to start in these states, so the entry just taken is given back;
            // otherwise later calls would be turned away as busy.
            _updateEntry = EntryKind::NONE;
            break;
        default:
            break;
    }
}

// Lets the caller supply the remote manifest instead of downloading it, under the same refusal
// rules. It is accepted only before any check or update has moved the state on, so a running batch
// never has its manifest exchanged.
bool AssetsManagerEx::loadRemoteManifest(Manifest* remoteManifest) {
    if (!_inited || (_state != UpdateState::UNINITIALISED && _state != UpdateState::IDLE)) {
        return false;
    }
    if (remoteManifest == nullptr || !remoteManifest->isLoaded() ||
        !ManifestStore::refusal(*remoteManifest, kPartialSuffix).empty()) {
        return false;
    }
    _remoteManifest = RefPtr<Manifest>(remoteManifest);
    if (!remoteIsNewer()) {
        _state = UpdateState::CURRENT;
        temporaryFolder().remove();
        dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
    } else {
        _state = UpdateState::UPDATE_AVAILABLE;
        dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_AVAILABLE);
    }
    return true;
}

// Fetches the small version file first, so that an up-to-date game never downloads the whole
// manifest. Without a version URL the manifest is fetched directly.
void AssetsManagerEx::downloadVersion() {
    if (_state != UpdateState::UNINITIALISED && _state != UpdateState::IDLE && _state != UpdateState::VERSION_QUEUED) {
        return;
    }
    const std::string versionUrl = _localManifest->getVersionFileUrl();
    if (!versionUrl.empty()) {
        _state = UpdateState::VERSION_FETCHING;
        // The folder may be gone: the steps that find the game current, and a finished update,
        // remove it.
        _fileSystem->createDirectory(_tempFolder);
        _downloader->createDownloadFileTask(versionUrl, _versionFilePath, VERSION_ID);
    } else {
        log("AssetsManagerEx : No version file found, step skipped\n");
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    }
}

// Decides from the version alone whether the manifest is worth fetching. A version file that can
// not be parsed is no failure, because parseManifest() compares the versions again.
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
        temporaryFolder().remove();
        dispatchUpdateEvent(EventAssetsManagerEx::NO_NEWER_VERSION);
    } else {
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    }
}

// The manifest is downloaded to `_tempManifestFile`, the same path that holds the progress record.
// The record of an earlier update then exists only in memory, until prepareUpdate() saves it
// again.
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

// The step where a check and an update part: both prepare the batch, but only an update starts it.
// The event comes last, because for a check it releases the lock under which the temporary folder
// was prepared.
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
        temporaryFolder().remove();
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

// Fills the batch in one of two ways: from the saved record when it belongs to an unfinished
// update to the same version, or else from the difference between the manifests. It leaves
// UPDATE_PREPARED only if there is something to download; startUpdate() relies on that.
void AssetsManagerEx::prepareUpdate() {
    if (_state != UpdateState::UPDATE_AVAILABLE) {
        return;
    }
    _applyFailed = false;
    _resuming = false;
    _batch.clear();

    // All four conditions are needed to resume. If an update to 1.3 was interrupted and the server
    // now offers 1.4, the versions differ, and the files fetched for 1.3 are dropped instead of
    // being mixed in.
    if (_tempManifest && _tempManifest->isLoaded() && _tempManifest->isUpdating() &&
        _tempManifest->versionEquals(_remoteManifest.get())) {
        // The manifest just downloaded has overwritten the record on disk, so the one in memory is
        // written back with its download states.
        ManifestStore::saveRecord(*_tempManifest, _tempManifestFile);
        _batch.prepare(DownloadUnitBuilder::forResume(*_tempManifest), true);
        _resuming = true;
    } else {
        // The reset also takes away the manifest just downloaded into that folder, hence the save
        // after it. With no record in memory there is no earlier update to clear.
        if (_tempManifest) {
            if (!temporaryFolder().reset()) {
                failApply("Fail to start the update: an earlier one could not be completed");
                return;
            }
            ManifestStore::saveRecord(*_remoteManifest, _tempManifestFile);
        }
        // From here both pointers name one object: download states set through `_tempManifest` are
        // seen through `_remoteManifest` as well.
        _tempManifest = _remoteManifest;
        // A newer version with no changed assets needs no downloads but must still be applied.
        // updateSucceed() sets the final state itself, so this returns before UPDATE_PREPARED
        // would overwrite it.
        if (_localManifest->genDiff(_remoteManifest.get()).empty()) {
            updateSucceed();
            return;
        }
        DownloadUnits units = DownloadUnitBuilder::forDifference(*_localManifest, *_remoteManifest, _tempFolder);
        // The units are marked and saved before the first download, so that a crash at any later
        // point leaves a record to resume from.
        for (const auto& entry : units) {
            _tempManifest->setAssetDownloadState(entry.first, Manifest::PENDING);
        }
        _tempManifest->setUpdating(true);
        ManifestStore::saveRecord(*_tempManifest, _tempManifestFile);
        _batch.prepare(std::move(units), false);
    }
    _state = UpdateState::UPDATE_PREPARED;
}

// Prepares the batch unless a check has already done so, then starts the downloads.
void AssetsManagerEx::startUpdate() {
    if (_state == UpdateState::UPDATE_AVAILABLE) {
        prepareUpdate();
    }
    // prepareUpdate() may have failed, or may have applied an update without downloads; either way
    // there is nothing left to start.
    if (_state != UpdateState::UPDATE_PREPARED) {
        return;
    }
    _batch.recount();
    _state = UpdateState::ASSETS_DOWNLOADING;
    const int files = _batch.totalFiles();
    const std::string message =
        _resuming ? format("Resuming from previous unfinished update, %d files remains to be finished.", files)
                  : format("Start to update %d files from remote package.", files);
    dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, "", message);
    batchDownload();
}

// Replaces the batch with just these units and runs it against the manifests already loaded. It
// does nothing while downloads run, since a restart would lose count of them.
void AssetsManagerEx::updateAssets(const DownloadUnits& units) {
    if (!_inited) {
        log("AssetsManagerEx : Manifests uninited.\n");
        dispatchUpdateEvent(EventAssetsManagerEx::LOCAL_MANIFEST_MISSING);
        return;
    }
    if (_state == UpdateState::ASSETS_DOWNLOADING || !_localManifest || !_localManifest->isLoaded() ||
        !_remoteManifest || !_remoteManifest->isLoaded()) {
        return;
    }
    _state = UpdateState::ASSETS_DOWNLOADING;
    _batch.restart(units);
    batchDownload();
}

// Retries what failed in the last batch. If 2 of 10 files failed, the new batch holds those 2. The
// lock is taken again because the event that ended the batch released it.
void AssetsManagerEx::downloadFailedAssets() {
    // An empty retry would apply an update whose files were never all fetched; once they all were
    // and only their apply failed, the empty batch applies them again.
    const DownloadUnits failures = _batch.failures();
    if (failures.empty() && !_applyFailed) {
        log("AssetsManagerEx : No failed assets to update.\n");
        return;
    }
    if (!lockStorage()) {
        return;
    }
    log("AssetsManagerEx : Start update %lu failed assets.\n", static_cast<unsigned long>(failures.size()));
    updateAssets(failures);
}

// When start() reports nothing to run, the batch counts as finished at once; that is how a retry
// without units reaches the apply.
void AssetsManagerEx::batchDownload() {
    if (!_batch.start(_tempFolder)) {
        onDownloadUnitsFinished();
        return;
    }
    queueDowload();
}

// Runs at the start of a batch and again whenever an asset succeeds or fails, so the free places
// are refilled until the batch is finished.
void AssetsManagerEx::queueDowload() {
    if (_batch.finished()) {
        onDownloadUnitsFinished();
        return;
    }
    DownloadUnit unit;
    // Several tasks may start in one pass, up to the concurrency limit. The target folder is
    // created first because an asset may lie in a subfolder that does not exist yet.
    while (_batch.takeNext(_maxConcurrentTask, &unit)) {
        _fileSystem->createDirectory(basename(unit.storagePath));
        _batch.taskStarted(unit.assetKey,
                           _downloader->createDownloadFileTask(unit.srcUrl, unit.storagePath, unit.assetKey));
        _tempManifest->setAssetDownloadState(unit.assetKey, Manifest::IN_PROGRESS);
    }
    // The record is written when the batch says a save is due, not for each asset. A crash in
    // between costs at most the progress since the last save.
    if (_batch.saveDue()) {
        saveTempManifest();
    }
}

void AssetsManagerEx::saveTempManifest() {
    if (_tempManifest && !ManifestStore::saveRecord(*_tempManifest, _tempManifestFile)) {
        log("AssetsManagerEx : Fail to save the progress of the update to %s", _tempManifestFile.c_str());
    }
}

// Decides between an incomplete update and the apply. The state test keeps a second arrival here
// from applying again, as updateSucceed() has by then moved the state on.
void AssetsManagerEx::onDownloadUnitsFinished() {
    saveTempManifest();
    if (!_batch.failures().empty()) {
        _state = UpdateState::FAILED;
        dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE);
    } else if (_state == UpdateState::ASSETS_DOWNLOADING) {
        updateSucceed();
    }
}

// Makes room when a download failed for lack of disk space or quota. The internal code is read as
// an errno value only together with DOWNLOAD_FILE_FAILED.
void AssetsManagerEx::freeTempFolderWhenFull(int errorCode, int errorCodeInternal) {
    if (errorCode != network::DOWNLOAD_FILE_FAILED || (errorCodeInternal != ENOSPC && errorCodeInternal != EDQUOT)) {
        return;
    }
    log("AssetsManagerEx : the disk is full: removing the files of an earlier update from %s", _tempFolder.c_str());
    // The record went with its files: nothing is resumed from it.
    if (temporaryFolder().reset()) {
        _tempManifest.reset();
    }
}

void AssetsManagerEx::onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& errorStr) {
    // Only for these two files: while they are fetched, the folder's assets belong to an earlier
    // update. After a failed asset the same reset would delete what the current batch has
    // downloaded.
    if (task.identifier == VERSION_ID || task.identifier == MANIFEST_ID) {
        freeTempFolderWhenFull(errorCode, errorCodeInternal);
    }
    // A missing version file only costs the shortcut, so the manifest is tried next; a missing
    // manifest ends the attempt.
    if (task.identifier == VERSION_ID) {
        log("AssetsManagerEx : Fail to download version file, step skipped\n");
        _state = UpdateState::MANIFEST_QUEUED;
        downloadManifest();
    } else if (task.identifier == MANIFEST_ID) {
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED, task.identifier, errorStr, errorCode,
                            errorCodeInternal);
        _state = UpdateState::FAILED;
    } else {
        _batch.taskEnded(task.identifier);
        fileError(task.identifier, errorStr, errorCode, errorCodeInternal);
    }
}

// Progress of the version file and the manifest is passed on at each call. Asset progress is
// announced only when the batch's percentage has moved, so many small chunks do not flood the
// receiver.
void AssetsManagerEx::onProgress(double total, double downloaded, const std::string& /*url*/,
                                 const std::string& assetKey) {
    if (assetKey == VERSION_ID || assetKey == MANIFEST_ID) {
        _batch.manifestProgressed(total, downloaded);
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, assetKey);
        return;
    }
    if (_batch.assetProgressed(assetKey, total, downloaded)) {
        _tempManifest->setAssetDownloadState(assetKey, Manifest::IN_PROGRESS);
    }
    if (_state == UpdateState::ASSETS_DOWNLOADING && _batch.bytePercentMoved()) {
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED, assetKey);
    }
}

// Routes a finished file by its identifier. An asset passes the caller's verification before it is
// unpacked, so a rejected archive is never extracted.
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
    _batch.taskEnded(assetKey);
    // The remote manifest supplies the MD5 and the compressed flag. A key it does not contain is
    // neither verified nor unpacked and counts as a plain finished file.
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
        // The archive keeps its place among the concurrent tasks while it is unpacked, because
        // that place is freed only in fileSuccess() or fileError().
        decompressDownloadedZip(assetKey, storagePath, asset->second.md5);
    } else {
        fileSuccess(assetKey, storagePath);
    }
}

// Also the end of a successful extraction. queueDowload() comes last because, for the final asset,
// it applies the whole update before it returns.
void AssetsManagerEx::fileSuccess(const std::string& assetKey, const std::string& /*storagePath*/) {
    _tempManifest->setAssetDownloadState(assetKey, Manifest::DOWNLOADED);
    if (_batch.succeeded(assetKey)) {
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS_CHANGED);
    }
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_DOWNLOADED, assetKey);
    // Freed before queueDowload(), so that the next asset can take this place.
    _batch.slotFreed();
    queueDowload();
}

// A failure does not stop the batch: the unit is kept for a retry and the next one starts.
void AssetsManagerEx::fileError(const std::string& assetKey, const std::string& errorStr, int errorCode,
                                int errorCodeInternal) {
    _batch.failed(assetKey);
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_FAILED, assetKey, errorStr, errorCode, errorCodeInternal);
    // The record must not claim a file that is unusable, so the asset goes back to PENDING and a
    // resumed update can fetch it again.
    _tempManifest->setAssetDownloadState(assetKey, Manifest::PENDING);
    _batch.slotFreed();
    queueDowload();
}

// Unpacks on a pool thread, since a large archive would otherwise hold up the calling thread. The
// result comes back through onExtracted().
void AssetsManagerEx::decompressDownloadedZip(const std::string& assetKey, const std::string& storagePath,
                                              const std::string& md5) {
    auto owned = std::make_unique<AsyncData>(AsyncData{assetKey, storagePath, md5, _tempFolder, false});
    // The plain pointer is taken before release() empties the owner. It stays valid for the
    // thread's work because the record is freed only by the completion callback, which takes
    // ownership again.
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
            data->succeeded = UpdateArchive::unpack(data->zipPath, data->md5, data->tempFolder);
        });
}

// A failed extraction sends two events: EXTRACT_FAILED with the archive's path, then ASSET_FAILED
// from fileError(), which also queues the asset for a retry.
void AssetsManagerEx::onExtracted(AsyncData* data) {
    if (data->succeeded) {
        fileSuccess(data->assetKey, data->zipPath);
        return;
    }
    const std::string message = "Unable to decompress file " + data->zipPath;
    dispatchUpdateEvent(EventAssetsManagerEx::EXTRACT_FAILED, "", message);
    fileError(data->assetKey, message);
}

// The state is set before the event, because the receiver may react to it by calling back into the
// manager, which must then find FAILED.
void AssetsManagerEx::failApply(const std::string& message) {
    log("AssetsManagerEx : %s", message.c_str());
    _state = UpdateState::FAILED;
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_INCOMPLETE, "", message);
}

// Checks the downloaded assets before anything is moved. Damaged ones become ordinary failures: if
// 1 of 12 is corrupt, that one gets an ASSET_FAILED event and downloadFailedAssets() later fetches
// it alone.
bool AssetsManagerEx::updateIsWhole() {
    const Manifest& record = _tempManifest ? *_tempManifest : *_remoteManifest;
    const FinishedUpdate update(*_localManifest, *_remoteManifest, _tempFolder, _storagePath,
                                _fileSystem->getWritablePath());
    const std::vector<DownloadUnit> damaged = update.damagedAssets(record, _batch);
    if (damaged.empty()) {
        return true;
    }
    for (const DownloadUnit& unit : damaged) {
        if (_tempManifest) {
            _tempManifest->setAssetDownloadState(unit.assetKey, Manifest::PENDING);
        }
        _batch.addFailure(unit);
    }
    // The record is saved before any event, which may end the update or the manager.
    saveTempManifest();
    for (const DownloadUnit& unit : damaged) {
        dispatchUpdateEvent(EventAssetsManagerEx::ASSET_FAILED, unit.assetKey,
                            "Asset file is missing or corrupt after download");
    }
    return false;
}

// Applies the finished update: the folder must exist and the files must be whole before anything
// is moved. `_applyFailed` is set only when the files were good and the apply itself failed, which
// lets a retry without downloads through.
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
    Manifest& finished = _tempManifest ? *_tempManifest : *_remoteManifest;
    // Cleared before the apply, so that the manifest handed over no longer describes an unfinished
    // update.
    finished.setUpdating(false);
    const FinishedUpdate update(*_localManifest, *_remoteManifest, _tempFolder, _storagePath,
                                _fileSystem->getWritablePath());
    switch (update.apply(finished)) {
        case FinishedUpdate::Outcome::MANIFEST_UNWRITTEN:
            _applyFailed = true;
            failApply("Fail to apply the update: can not write its manifest");
            return;
        // This outcome leaves `_applyFailed` false, so a retry without failed assets is not let
        // through for it.
        case FinishedUpdate::Outcome::EARLIER_PENDING:
            failApply("Fail to apply the update: an earlier one could not be completed");
            return;
        case FinishedUpdate::Outcome::FILES_UNMOVED:
            _applyFailed = true;
            failApply("Fail to apply the update: some files could not be moved");
            return;
        case FinishedUpdate::Outcome::APPLIED:
            break;
    }
    // The applied manifest becomes the local one only now, since `update` was built on the old one
    // and is not used past this point. Its root moves to the storage path, where its files now
    // lie.
    _localManifest = std::move(_remoteManifest);
    _localManifest->setManifestRoot(_storagePath);
    prepareLocalManifest();
    _state = UpdateState::CURRENT;
    // Still under the storage lock, which the event releases.
    temporaryFolder().remove();
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_DONE);
}

} // namespace extension
} // namespace velamo
