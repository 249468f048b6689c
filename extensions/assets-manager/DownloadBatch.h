#pragma once

// The bookkeeping of an update's downloads: which assets are queued, running, finished or failed,
// the byte and file counts behind the progress events, and the digests each download made as it
// wrote its file. It decides; the update manager starts the downloads and sends the events.
// Main thread.

#include "Manifest.h"
#include "network/FileStamp.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

namespace network {
class DownloadTask;
} // namespace network

namespace extension {

class DownloadBatch {
public:
    // The MD5 of an asset's file as the downloader wrote it, with the file's stamp then.
    struct WrittenDigest {
        std::string md5;
        network::FileStamp stamp;
    };

    // Forgets an earlier update: its batch, its failures, its counts and its digests.
    void clear();
    // The batch an update prepared. A resumed one announces the sizes its record gives (above 0);
    // a fresh one every size the manifest gives, whatever its sign, until its downloads start.
    void prepare(DownloadUnits units, bool resumed);
    // A new batch of `units` (a retry); the failures of earlier batches stay until they succeed.
    void restart(const DownloadUnits& units);
    // The prepared batch is about to start: its sizes are counted again from nothing.
    void recount() { _totalBytes = 0; }
    // Queues every unit and counts the sizes the manifest gives. False when those do not fit in the
    // free space of `folder`: nothing is queued and every unit has failed.
    bool start(const std::string& folder);

    // The next unit to download while fewer than `cap` run; false when none may start.
    bool takeNext(int cap, DownloadUnit* unit);
    void taskStarted(const std::string& assetKey, std::shared_ptr<const network::DownloadTask> task);
    void taskEnded(const std::string& assetKey);
    // The running slot of an asset whose end has been handled.
    void slotFreed();
    // The temporary manifest is saved each time the finished share passes the next tenth.
    bool saveDue();
    bool finished() const { return _waitingFiles == 0; }

    // An asset arrived whole; true when it belongs to the batch (the file share then moved).
    bool succeeded(const std::string& assetKey);
    // An asset failed: it joins the failures when it belongs to the batch, and its digest goes.
    void failed(const std::string& assetKey);
    // An asset found damaged after every download ended.
    void addFailure(const DownloadUnit& unit) { _failedUnits.emplace(unit.assetKey, unit); }
    const DownloadUnits& failures() const { return _failedUnits; }

    // A version or manifest download's report.
    void manifestProgressed(double total, double downloaded);
    // An asset's report; true when it was the asset's first.
    bool assetProgressed(const std::string& assetKey, double total, double downloaded);
    // True when byte progress is known for the whole batch and its whole-number percentage moved
    // since the last one announced (which this one then becomes).
    bool bytePercentMoved();

    void recordWritten(const std::string& assetKey, WrittenDigest digest);
    // Null when the downloader made no digest of the asset's file.
    const WrittenDigest* writtenDigest(const std::string& assetKey) const;

    double totalBytes() const { return _totalBytes; }
    double downloadedBytes() const { return _downloadedBytes; }
    int totalFiles() const { return _totalFiles; }
    int waitingFiles() const { return _waitingFiles; }

private:
    void resetCounts();
    bool roomIn(const std::string& folder) const;

    DownloadUnits _batchUnits;
    DownloadUnits _failedUnits;
    std::vector<std::string> _downloadQueue;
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
    std::unordered_map<std::string, std::shared_ptr<const network::DownloadTask>> _activeTasks;
    std::unordered_map<std::string, WrittenDigest> _writtenDigests;
};

} // namespace extension
} // namespace velamo
