#include "network/DownloadTransfer.h"

#include "base/vlUTF8.h"
#include "shim/foundation/FileSync.h"
#include "shim/transfer/HeaderText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velamo {
namespace network {

namespace {

// Internal code of a resume that cannot continue (the platform's "code 2").
constexpr int kResumeRefused = 2;
constexpr int kCancelled = -4;
constexpr long kBufferSize = 128 * 1024;
// A body not flushed when it ends starts its write-back in windows this large as it arrives.
constexpr uint64_t kWriteBackWindow = uint64_t(8) << 20;

// A non-negative decimal number, or -1.
int64_t parseLength(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

// "bytes START-END/TOTAL" (TOTAL may be "*").
void parseContentRange(const std::string& value, int64_t* start, int64_t* total) {
    if (value.compare(0, 6, "bytes ") != 0) {
        return;
    }
    const size_t dash = value.find('-', 6);
    const size_t slash = value.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) {
        return;
    }
    *start = parseLength(value.substr(6, dash - 6));
    *total = parseLength(value.substr(slash + 1));
}

// Writes all of `parts` at `offset`, in one call unless the system writes less.
bool writeAllAt(int fd, uint64_t offset, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t n = ::pwritev(fd, parts, count, off_t(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        offset += uint64_t(n);
        size_t left = size_t(n);
        for (; count > 0 && left >= parts->iov_len; ++parts, --count) {
            left -= parts->iov_len;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

bool makeParentDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- DownloadOutcome ------------------------------------------------------------------------------

DownloadOutcome DownloadOutcome::failed(int errorCode, int internalCode, std::string text) {
    DownloadOutcome outcome;
    outcome.errorCode = errorCode;
    outcome.errorCodeInternal = internalCode;
    outcome.errorStr = std::move(text);
    return outcome;
}

DownloadOutcome DownloadOutcome::transferFailed(int internalCode, std::string text) {
    return failed(DOWNLOAD_TRANSFER_FAILED, internalCode, std::move(text));
}

DownloadOutcome DownloadOutcome::fileFailed(int errnoValue, std::string text) {
    return failed(DOWNLOAD_FILE_FAILED, errnoValue, std::move(text));
}

DownloadOutcome DownloadOutcome::resumeRefused(std::string text) {
    DownloadOutcome outcome = transferFailed(kResumeRefused, std::move(text));
    outcome.clearStoragePath = true;
    return outcome;
}

DownloadOutcome DownloadOutcome::aborted() { return transferFailed(kCancelled, "downloadFile:fail abort"); }

// ---- DataBody -------------------------------------------------------------------------------------

void DataBody::append(const char* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(_mutex);
    _chunks.emplace_back(bytes, bytes + size);
    _held += int64_t(size);
    _total += int64_t(size);
}

int64_t DataBody::transferTo(void* buffer, int64_t length) {
    std::lock_guard<std::mutex> lock(_mutex);
    int64_t copied = 0;
    while (!_chunks.empty() && copied + int64_t(_chunks.front().size()) <= length) {
        const std::vector<unsigned char>& chunk = _chunks.front();
        std::memcpy(static_cast<unsigned char*>(buffer) + copied, chunk.data(), chunk.size());
        copied += int64_t(chunk.size());
        _chunks.pop_front();
    }
    _held -= copied;
    return copied;
}

std::vector<unsigned char> DataBody::takeAll() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<unsigned char> all(size_t(_total), 0);
    size_t at = 0;
    for (const std::vector<unsigned char>& chunk : _chunks) {
        std::memcpy(all.data() + at, chunk.data(), chunk.size());
        at += chunk.size();
    }
    _chunks.clear();
    _held = 0;
    return all;
}

int64_t DataBody::bytesHeld() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _held;
}

// ---- DownloadTransfer -----------------------------------------------------------------------------

DownloadTransfer::DownloadTransfer(TransferRequest request, std::shared_ptr<DataBody> body, TransferProgressSink* sink)
    : _request(std::move(request)),
      _body(std::move(body)),
      _sink(sink),
      // An idle time-out: a slow transfer that keeps moving is never cut.
      _handle(shim::TransferDefaults().withIdleLimit(std::chrono::seconds(_request.timeoutInSeconds))) {}

DownloadTransfer::~DownloadTransfer() { closeFile(); }

CURL* DownloadTransfer::start() {
    if (!_handle.open()) {
        _refusal = DownloadOutcome::transferFailed(CURLE_FAILED_INIT, "Downloader: cannot create a transfer");
        return nullptr;
    }
    CURL* easy = _handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, _request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &DownloadTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DownloadTransfer::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!setHeaders()) {
        return nullptr;
    }
    if (_storedBodyComplete) {
        _refusal = finishStoredBody(_resumeOffset);
        return nullptr;
    }
    return easy;
}

bool DownloadTransfer::resumePathUsable() {
    struct stat info {};
    if (::lstat(_request.resumePath.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return true;
    }
    _refusal = DownloadOutcome::fileFailed(S_ISLNK(info.st_mode) ? ELOOP : EEXIST,
                                           "Downloader: cannot write " + _request.resumePath +
                                               ": it is not a regular file");
    return false;
}

// Loop thread: a kill between the body's last write and its rename left the whole body behind.
DownloadOutcome DownloadTransfer::finishStoredBody(uint64_t bodyLength) {
    _fd = ::open(_request.resumePath.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (_fd < 0) {
        _errno = errno;
        return fileFailure("write " + _request.resumePath);
    }
    _base = bodyLength;
    _written = 0;
    _expected = int64_t(bodyLength);
    _sink->onTransferProgress(_request.id, 0, _expected, _expected);
    return finishFile();
}

bool DownloadTransfer::setHeaders() {
    std::vector<std::string> lines;
    for (const auto& header : _request.headers) {
        lines.push_back(header.first + ": " + header.second);
    }
    uint64_t bodyLength = 0;
    if (isFileTask() && !resumePathUsable()) {
        return false;
    }
    // A task with its own headers always starts from the beginning.
    if (isFileTask() && _request.headers.empty() && ResumeFile::read(_request.resumePath, &_resume, &bodyLength) &&
        _resume.url == _request.url && !_resume.validator.empty() && shim::header::isSafeLine(_resume.validator) &&
        bodyLength > 0) {
        _resumeOffset = bodyLength;
        if (_resume.totalLength >= 0 && bodyLength == uint64_t(_resume.totalLength)) {
            // A range past the end would be answered 416.
            _storedBodyComplete = true;
            return true;
        }
        _rangeRequested = true;
        curl_easy_setopt(_handle.get(), CURLOPT_RANGE, (std::to_string(bodyLength) + "-").c_str());
        lines.push_back("If-Range: " + _resume.validator);
    }
    shim::TransferOutcome refused;
    if (!_handle.setHeaderLines(lines, &refused)) {
        _refusal = DownloadOutcome::transferFailed(refused.curlCode, "Downloader: " + refused.errorText);
        return false;
    }
    return true;
}

void DownloadTransfer::finish(End end, CURLcode result) {
    DownloadOutcome outcome;
    switch (end) {
    case End::Stopped:
        keepResumeData();
        return;
    case End::Refused:
        outcome = std::move(_refusal);
        break;
    case End::Cancelled:
        keepResumeData();
        outcome = DownloadOutcome::aborted();
        break;
    case End::Done:
        outcome = complete(result);
        break;
    }
    _handle.close();
    _sink->onTransferEnd(id(), std::move(outcome));
}

size_t DownloadTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<DownloadTransfer*>(self);
    return transfer->_handle.accept(size * count, [&] {
        transfer->readHeader(std::string(data, size * count));
        return true;
    });
}

void DownloadTransfer::readHeader(const std::string& line) {
    if (line.compare(0, 5, "HTTP/") == 0) {
        const size_t space = line.find(' ');
        _status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        _etag.clear();
        _lastModified.clear();
        _contentLength = _rangeStart = _rangeTotal = -1;
        return;
    }
    std::string name;
    std::string value;
    if (!shim::header::split(line, &name, &value)) {
        return;
    }
    if (name == "etag") {
        _etag = value;
    } else if (name == "last-modified") {
        _lastModified = value;
    } else if (name == "content-length") {
        _contentLength = parseLength(value);
    } else if (name == "content-range") {
        parseContentRange(value, &_rangeStart, &_rangeTotal);
    }
}

size_t DownloadTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<DownloadTransfer*>(self);
    const size_t bytes = size * count;
    return transfer->_handle.accept(bytes, [&] {
        if (!transfer->_bodyBegun) {
            transfer->_bodyBegun = true;
            if (!transfer->beginBody()) {
                return false;
            }
        }
        return transfer->_discardBody || transfer->writeBody(data, bytes);
    });
}

// Decides where this response's body goes, once its headers are known.
bool DownloadTransfer::beginBody() {
    if (!isFileTask()) {
        _expected = _contentLength;
        return true;
    }
    if (_status >= 400) {
        // An error page never reaches the resume file or the destination.
        _discardBody = true;
        return true;
    }
    if (_status == 206) {
        // Only the continuation we asked for, of the entity the partial body came from, may be
        // appended: a server that ignores If-Range answers 206 for changed content too.
        if (!_rangeRequested || _rangeStart < 0 || uint64_t(_rangeStart) != _resumeOffset ||
            answeredValidator() != _resume.validator ||
            (_resume.totalLength >= 0 && _rangeTotal != _resume.totalLength)) {
            _failure = Failure::BadRange;
            return false;
        }
        _base = _resumeOffset;
        _expected = _rangeTotal;
        return openBodyFile(true) && roomForBody();
    }
    // A whole entity: the partial body (if any) belonged to another version.
    _resume = ResumeInfo{};
    _base = 0;
    _expected = _contentLength;
    if (_request.digestBody) {
        _digest = std::make_unique<BodyDigest>();
    }
    return openBodyFile(false) && roomForBody();
}

// An announced body larger than the free space would fill the file system before it failed.
bool DownloadTransfer::roomForBody() {
    struct statvfs info {};
    if (_expected < 0 || uint64_t(_expected) <= _base || ::fstatvfs(_fd, &info) != 0) {
        return true;
    }
    const uint64_t needed = uint64_t(_expected) - _base + _liveTrailer.size();
    const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const uint64_t available =
        blockSize != 0 && info.f_bavail > UINT64_MAX / blockSize ? UINT64_MAX : uint64_t(info.f_bavail) * blockSize;
    if (needed <= available) {
        return true;
    }
    _failure = Failure::FileWrite;
    _errno = ENOSPC;
    closeFile();
    return false;
}

bool DownloadTransfer::openBodyFile(bool append) {
    // Never through a link or into a FIFO placed at the resume path.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? 0 : O_TRUNC);
    _fd = ::open(_request.resumePath.c_str(), flags, 0644);
    // Folders are made only when missing: most files of a batch share theirs.
    if (_fd < 0 && errno == ENOENT) {
        if (!makeParentDirectories(_request.resumePath)) {
            _failure = Failure::FileOpen;
            _errno = errno;
            return false;
        }
        _fd = ::open(_request.resumePath.c_str(), flags, 0644);
    }
    // The record follows the body from the start, so that a process killed at any moment leaves
    // a file the next attempt resumes.
    _liveTrailer = ResumeFile::trailer(ResumeInfo{_request.url, validator(), _expected});
    iovec record{_liveTrailer.data(), _liveTrailer.size()};
    if (_fd < 0 || (append && ::ftruncate(_fd, off_t(_base)) != 0) || !writeAllAt(_fd, _base, &record, 1)) {
        _failure = Failure::FileOpen;
        _errno = errno;
        closeFile();
        return false;
    }
    return true;
}

bool DownloadTransfer::writeBody(const char* data, size_t size) {
    if (isFileTask()) {
        // The bytes and the record behind them in one write: the record never names bytes that
        // are not in the file (a write cut short leaves no whole record, and the file starts over).
        iovec parts[2] = {{const_cast<char*>(data), size}, {_liveTrailer.data(), _liveTrailer.size()}};
        if (!writeAllAt(_fd, _base + _written, parts, 2)) {
            _failure = Failure::FileWrite;
            _errno = errno;
            return false;
        }
        if (_digest) {
            _digest->add(data, size);
        }
    } else {
        _body->append(data, size);
    }
    _written += size;
    if (isFileTask()) {
        startWriteBack();
    }
    _sink->onTransferProgress(_request.id, int64_t(size), int64_t(_base + _written), _expected);
    return true;
}

// Network thread: the caller's flush of a finished file then waits for its tail only.
void DownloadTransfer::startWriteBack() {
#if defined(__linux__)
    const uint64_t end = _base + _written;
    if (_request.flushFinishedFile || end < _writeBackFrom + kWriteBackWindow) {
        return;
    }
    ::sync_file_range(_fd, off_t(_writeBackFrom), off_t(kWriteBackWindow), SYNC_FILE_RANGE_WRITE);
    _writeBackFrom += kWriteBackWindow;
#endif
}

std::string DownloadTransfer::validator() const {
    return _resume.validator.empty() ? answeredValidator() : _resume.validator;
}

std::string DownloadTransfer::answeredValidator() const {
    // Weak tags cannot validate a byte range.
    if (!_etag.empty() && _etag.compare(0, 2, "W/") != 0) {
        return _etag;
    }
    return _lastModified;
}

void DownloadTransfer::keepResumeData() {
    if (_fd >= 0) {
        ResumeInfo info{_request.url, validator(), _expected};
        ResumeFile::writeTrailer(_fd, _base + _written, info);
    }
    closeFile();
}

void DownloadTransfer::closeFile() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

DownloadOutcome DownloadTransfer::resumeRefused() const {
    ::unlink(_request.resumePath.c_str());
    DownloadOutcome outcome =
        DownloadOutcome::resumeRefused("Downloader: cannot resume " + _request.url + " from its resume file");
    outcome.restartable = true;
    return outcome;
}

DownloadOutcome DownloadTransfer::fileFailure(const std::string& what) const {
    return DownloadOutcome::fileFailed(_errno, "Downloader: cannot " + what + ": " + std::strerror(_errno));
}

DownloadOutcome DownloadTransfer::complete(CURLcode result) {
    if (result != CURLE_OK && _handle.idleExpired()) {
        keepResumeData();
        return DownloadOutcome::transferFailed(CURLE_OPERATION_TIMEDOUT,
                                               StringUtils::format("Downloader: %s sent nothing for %u s",
                                                                   _request.url.c_str(),
                                                                   unsigned(_request.timeoutInSeconds)));
    }
    if (result == CURLE_OK && !_bodyBegun) {
        _bodyBegun = true;
        if (!beginBody()) {
            result = CURLE_WRITE_ERROR;
        }
    }
    const bool rangeAnswered416 = result == CURLE_OK && _rangeRequested && _status == 416;
    if (_failure == Failure::BadRange || result == CURLE_RANGE_ERROR || rangeAnswered416) {
        closeFile();
        return resumeRefused();
    }
    if (_failure == Failure::FileOpen || _failure == Failure::FileWrite) {
        if (_errno == ENOSPC || _errno == EDQUOT) {
            // Kept, a partial body would hold the space (or inode) that every later write needs.
            closeFile();
            ::unlink(_request.resumePath.c_str());
        } else {
            keepResumeData();
        }
        return fileFailure("write " + _request.resumePath);
    }
    if (result != CURLE_OK) {
        keepResumeData();
        const shim::TransferOutcome failed = _handle.outcome(result);
        return DownloadOutcome::transferFailed(int(failed.curlCode), failed.errorText);
    }
    if (isFileTask() && _status >= 400) {
        return DownloadOutcome::transferFailed(0, StringUtils::format("Downloader: Failed to download %s with status code (%d)",
                                                                      _request.url.c_str(), int(_status)));
    }
    // A body cut short where only the connection's close marked its end still must be whole.
    if (_expected >= 0 && _base + _written != uint64_t(_expected)) {
        keepResumeData();
        return DownloadOutcome::transferFailed(
            CURLE_PARTIAL_FILE, StringUtils::format("Downloader: %s ended after %llu of %lld bytes", _request.url.c_str(),
                                                    static_cast<unsigned long long>(_base + _written),
                                                    static_cast<long long>(_expected)));
    }
    if (!isFileTask()) {
        DownloadOutcome outcome;
        outcome.data = _body->takeAll();
        return outcome;
    }
    return finishFile();
}

DownloadOutcome DownloadTransfer::finishFile() {
    // The data is on the device before the file takes its final name: a power loss never leaves
    // a short file under the name the game was told is complete (unless the caller flushes later).
    const bool flush = _request.flushFinishedFile;
    bool written =
        _fd < 0 || (::ftruncate(_fd, off_t(_base + _written)) == 0 && (!flush || shim::syncDescriptor(_fd)));
#if defined(__linux__)
    if (written && !flush && _fd >= 0) {
        // The caller's later flush finds the data already on its way to the device.
        ::sync_file_range(_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
    _errno = errno;
    if (_fd >= 0 && ::close(_fd) != 0 && written) {
        written = false;
        _errno = errno;
    }
    _fd = -1;
    if (!written) {
        // After a failed flush the device may not hold what was written: nothing resumes from it.
        ::unlink(_request.resumePath.c_str());
        return fileFailure("write " + _request.resumePath);
    }
    if (_request.resumePath == _request.destination) {
        return finishedFile();
    }
    // The rename would replace whatever node is there; only a regular file may be replaced.
    struct stat target {};
    if (::lstat(_request.destination.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        _errno = S_ISDIR(target.st_mode) ? EISDIR : EEXIST;
        return fileFailure("move " + _request.resumePath + " to " + _request.destination);
    }
    if (::rename(_request.resumePath.c_str(), _request.destination.c_str()) != 0 ||
        (flush && !shim::syncFolder(shim::folderOf(_request.destination)))) {
        _errno = errno;
        return fileFailure("move " + _request.resumePath + " to " + _request.destination);
    }
    return finishedFile();
}

DownloadOutcome DownloadTransfer::finishedFile() {
    DownloadOutcome outcome;
    // The stamp is taken after the rename, which moves the file's change time.
    if (_digest && FileStamp::of(_request.destination, &outcome.writtenStamp)) {
        outcome.writtenMd5 = _digest->finishHex();
    }
    _digest.reset();
    return outcome;
}

} // namespace network
} // namespace velamo
