#pragma once

#include "network/VLDownloader.h"
#include "network/BodyDigest.h"
#include "network/ResumeFile.h"
#include "shim/transfer/TransferHandle.h"
#include "shim/transfer/TransferJob.h"

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velamo {
namespace network {

// What the main thread hands to the network thread to start one transfer.
struct TransferRequest {
    uint64_t id = 0;
    std::string url;
    std::map<std::string, std::string> headers;
    // The file task's resolved destination; empty for a data task.
    std::string destination;
    // The resume file beside the destination (the file the body is written to).
    std::string resumePath;
    uint32_t timeoutInSeconds = 0;
    // The finished file is flushed, and its rename with its folder, before the end is reported.
    bool flushFinishedFile = true;
    // The body's MD5 is computed as it is written (a file task's whole body only).
    bool digestBody = false;
};

// How a transfer ended, in the downloader's codes (DOWNLOAD_*, then libcurl's code, an errno or
// the resume refusal as the internal one).
struct DownloadOutcome {
    int errorCode = DOWNLOAD_OK;
    int errorCodeInternal = 0;
    std::string errorStr;
    // The resume file was unusable and is gone: the task's storagePath is reported empty.
    bool clearStoragePath = false;
    // The refusal came from the resume file alone: the task may start again from zero.
    bool restartable = false;
    std::vector<unsigned char> data;
    // A file task asked for its digest, written whole: the body's MD5 and the file's stamp.
    std::string writtenMd5;
    FileStamp writtenStamp;

    static DownloadOutcome transferFailed(int internalCode, std::string text);
    static DownloadOutcome fileFailed(int errnoValue, std::string text);
    // The resume file could not continue the transfer and was removed.
    static DownloadOutcome resumeRefused(std::string text);
    // Cancelled by the caller, running or still waiting for admission.
    static DownloadOutcome aborted();

private:
    static DownloadOutcome failed(int errorCode, int internalCode, std::string text);
};

// A data task's body as the chunks that arrived; filled by the network thread, read by the main one.
class DataBody {
public:
    void append(const char* bytes, size_t size);
    // Copies whole chunks, oldest first, while they fit; returns the bytes copied.
    int64_t transferTo(void* buffer, int64_t length);
    // All bytes ever received, in a buffer of that size; chunks transferred out before leave zeros.
    std::vector<unsigned char> takeAll();
    int64_t bytesHeld() const;

private:
    mutable std::mutex _mutex;
    std::deque<std::vector<unsigned char>> _chunks;
    int64_t _held = 0;
    int64_t _total = 0;
};

// Hears a transfer's bytes as they arrive and its end.
class TransferProgressSink {
public:
    virtual ~TransferProgressSink() = default;
    // Network thread.
    virtual void onTransferProgress(uint64_t id, int64_t bytes, int64_t total, int64_t expected) = 0;
    // Network thread, or the cancelling thread for a transfer that never started.
    virtual void onTransferEnd(uint64_t id, DownloadOutcome outcome) = 0;
};

// One libcurl transfer and its destination, carried by the session's transfer loop. Made on the
// main thread; network thread only from start() on.
class DownloadTransfer : public shim::TransferJob {
public:
    DownloadTransfer(TransferRequest request, std::shared_ptr<DataBody> body, TransferProgressSink* sink);
    ~DownloadTransfer() override;

    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    uint64_t id() const { return _request.id; }

    // Sets up the request, resuming from the resume file when it fits. Null: the end report says why.
    CURL* start() override;
    // Reports the end to the sink; a stop (teardown) reports nothing and keeps what arrived as
    // resume data, as a cancel does.
    void finish(End end, CURLcode result) override;

private:
    enum class Failure { None, BadRange, FileOpen, FileWrite };

    // The resume file is usable only as a regular file (never through a link).
    bool resumePathUsable();
    // A resume file that already holds its whole body: finished without a request.
    DownloadOutcome finishStoredBody(uint64_t bodyLength);
    // False (with ENOSPC) when the rest of the body cannot fit on the file system.
    bool roomForBody();

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    void readHeader(const std::string& line);
    bool beginBody();
    bool openBodyFile(bool append);
    bool writeBody(const char* data, size_t size);
    // Starts writing back what a large body has written so far, a window at a time.
    void startWriteBack();
    void keepResumeData();
    void closeFile();
    bool isFileTask() const { return !_request.destination.empty(); }
    std::string validator() const;
    // The validator of the response being read: its strong ETag, else its Last-Modified date.
    std::string answeredValidator() const;
    bool setHeaders();
    // The end report for libcurl's result.
    DownloadOutcome complete(CURLcode result);
    DownloadOutcome resumeRefused() const;
    DownloadOutcome fileFailure(const std::string& what) const;
    DownloadOutcome finishFile();
    // The outcome of a file that reached its destination, with its digest when one was kept.
    DownloadOutcome finishedFile();

    TransferRequest _request;
    std::shared_ptr<DataBody> _body;
    TransferProgressSink* _sink;
    shim::TransferHandle _handle;
    // Why start() gave no handle.
    DownloadOutcome _refusal;

    // What the resume file promised, and where the resumed body starts.
    ResumeInfo _resume;
    uint64_t _resumeOffset = 0;
    bool _rangeRequested = false;
    // The resume file's body is whole; start() finishes it without a request.
    bool _storedBodyComplete = false;

    // The current response (reset at every status line: redirects, interim answers).
    long _status = 0;
    std::string _etag;
    std::string _lastModified;
    int64_t _contentLength = -1;
    int64_t _rangeStart = -1;
    int64_t _rangeTotal = -1;

    bool _bodyBegun = false;
    bool _discardBody = false;
    // Offset of this response's first byte in the entity, and the entity's length (-1 unknown).
    uint64_t _base = 0;
    int64_t _expected = -1;
    uint64_t _written = 0;
    // The resume record kept behind the body while it is written.
    std::string _liveTrailer;
    int _fd = -1;
    // The MD5 of the body written so far; null when none is kept.
    std::unique_ptr<BodyDigest> _digest;
    // Where the body's data not yet handed to write-back starts (in the file).
    uint64_t _writeBackFrom = 0;
    Failure _failure = Failure::None;
    int _errno = 0;
};

} // namespace network
} // namespace velamo
