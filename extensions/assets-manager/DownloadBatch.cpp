/*
 * Tracks each download by asset key, beside running counts that the progress checks read. A batch
 * is filled by prepare or restart, start checks the disk space and fills the queue, and takeNext
 * hands out units until the cap is reached or the queue is empty. Success and failure both lower
 * the waiting count, so a batch can finish with failed units in it. Nothing here locks, so calls
 * must stay on one thread.
 */
#include "DownloadBatch.h"

#include "base/VLLog.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velamo {
namespace extension {

void DownloadBatch::clear() {
    _failedUnits.clear();
    _writtenDigests.clear();
    resetCounts();
    _totalFiles = _waitingFiles = 0;
}

// Leaves the failures and digests, which outlive a retry, and the running count and active tasks,
// which drop only as slotFreed and taskEnded are called.
void DownloadBatch::resetCounts() {
    _batchUnits.clear();
    _bytesByFile.clear();
    _bytesByFileSum = 0;
    _totalBytes = _downloadedBytes = 0;
    _sizedFiles = 0;
    _filePercent = _bytePercent = 0;
    _saveThreshold = 0;
    _totalBytesKnown = 0;
}

void DownloadBatch::prepare(DownloadUnits units, bool resumed) {
    _batchUnits = std::move(units);
    _totalFiles = _waitingFiles = int(_batchUnits.size());
    for (const auto& entry : _batchUnits) {
        if (!resumed || entry.second.size > 0) {
            _totalBytes += entry.second.size;
        }
    }
}

// The argument may be the map of failures, which resetCounts leaves alone, but not the batch's own
// map, which is emptied before the copy.
void DownloadBatch::restart(const DownloadUnits& units) {
    resetCounts();
    _totalFiles = _waitingFiles = int(units.size());
    _batchUnits = units;
}

bool DownloadBatch::start(const std::string& folder) {
    _downloadQueue.clear();
    if (!roomIn(folder)) {
        // Nothing starts: the downloads would fill the disk and fail part way.
        _failedUnits.insert(_batchUnits.begin(), _batchUnits.end());
        // With nothing waiting, finished() reports true although no download ran.
        _waitingFiles = 0;
        return false;
    }
    for (const auto& [key, unit] : _batchUnits) {
        // A unit of size 0 is queued without being counted; its first progress report supplies the
        // size.
        if (unit.size > 0) {
            _totalBytes += unit.size;
            ++_sizedFiles;
        }
        _downloadQueue.push_back(key);
    }
    if (_sizedFiles == _totalFiles) {
        _totalBytesKnown = 1;
    }
    return true;
}

bool DownloadBatch::takeNext(int cap, DownloadUnit* unit) {
    if (_runningTasks >= cap || _downloadQueue.empty()) {
        return false;
    }
    // Served from the back: the key queued last starts first.
    const std::string key = _downloadQueue.back();
    _downloadQueue.pop_back();
    ++_runningTasks;
    *unit = _batchUnits[key];
    return true;
}

void DownloadBatch::taskStarted(const std::string& assetKey, std::shared_ptr<const network::DownloadTask> task) {
    _activeTasks.emplace(assetKey, std::move(task));
}

void DownloadBatch::taskEnded(const std::string& assetKey) {
    _activeTasks.erase(assetKey);
}

void DownloadBatch::slotFreed() {
    _runningTasks = std::max(0, _runningTasks - 1);
}

// The threshold rises one tenth per call, not up to the current share: at 25 percent from a
// threshold of 0, three calls return true and the fourth false.
bool DownloadBatch::saveDue() {
    if (_filePercent / 100 <= _saveThreshold) {
        return false;
    }
    _saveThreshold += 0.1f;
    return true;
}

bool DownloadBatch::succeeded(const std::string& assetKey) {
    _failedUnits.erase(assetKey);
    if (_batchUnits.count(assetKey) == 0) {
        return false;
    }
    --_waitingFiles;
    // The share includes failed files, since they no longer wait: with 4 files, one failure and
    // then one success give 50 percent.
    _filePercent = 100.f * float(_totalFiles - _waitingFiles) / float(_totalFiles);
    return true;
}

void DownloadBatch::failed(const std::string& assetKey) {
    _writtenDigests.erase(assetKey);
    auto unit = _batchUnits.find(assetKey);
    if (unit != _batchUnits.end()) {
        --_waitingFiles;
        _failedUnits.emplace(unit->second.assetKey, unit->second);
    }
}

void DownloadBatch::manifestProgressed(double total, double downloaded) {
    _bytePercent = float(100 * downloaded / total);
}

bool DownloadBatch::assetProgressed(const std::string& assetKey, double total, double downloaded) {
    // A file's first report counts from its next one on.
    auto known = _bytesByFile.find(assetKey);
    if (known != _bytesByFile.end()) {
        _bytesByFileSum += downloaded - known->second;
        known->second = downloaded;
    }
    // Taken before a first report joins the sum: reports of 300 and then 500 bytes for one file
    // show 0 and then 500.
    _downloadedBytes = _bytesByFileSum;
    if (known != _bytesByFile.end()) {
        return false;
    }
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
    return true;
}

bool DownloadBatch::bytePercentMoved() {
    if (_totalBytesKnown == 0) {
        return false;
    }
    // Whole numbers are compared, so 41.2 to 41.9 is no move but 42.0 is. The stored value changes
    // only on a move, so small steps still add up.
    const float percent = float(100 * _downloadedBytes / _totalBytes);
    if (int(percent) == int(_bytePercent)) {
        return false;
    }
    _bytePercent = percent;
    return true;
}

void DownloadBatch::recordWritten(const std::string& assetKey, WrittenDigest digest) {
    _writtenDigests[assetKey] = std::move(digest);
}

// The pointer stays valid until the entry is erased by failed or clear.
const DownloadBatch::WrittenDigest* DownloadBatch::writtenDigest(const std::string& assetKey) const {
    const auto written = _writtenDigests.find(assetKey);
    return written != _writtenDigests.end() ? &written->second : nullptr;
}

bool DownloadBatch::roomIn(const std::string& folder) const {
    uint64_t needed = 0;
    for (const auto& entry : _batchUnits) {
        // Sizes come from the manifest: a negative or absurd one counts as unknown.
        if (entry.second.size > 0 && entry.second.size < float(uint64_t(1) << 62)) {
            const uint64_t size = uint64_t(entry.second.size);
            // The sum stops at the largest value instead of wrapping round to a small one that
            // would seem to fit.
            needed = size > UINT64_MAX - needed ? UINT64_MAX : needed + size;
        }
    }
    struct statvfs info {};
    // Without known sizes or a readable file system there is nothing to compare, so the downloads
    // may start.
    if (needed == 0 || statvfs(folder.c_str(), &info) != 0) {
        return true;
    }
    const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const uint64_t available =
        blockSize != 0 && info.f_bavail > UINT64_MAX / blockSize ? UINT64_MAX : uint64_t(info.f_bavail) * blockSize;
    if (needed <= available) {
        return true;
    }
    log("AssetsManagerEx : the update needs %llu bytes in %s, %llu are free", static_cast<unsigned long long>(needed),
        folder.c_str(), static_cast<unsigned long long>(available));
    return false;
}

} // namespace extension
} // namespace velamo
