#include "network/BodyDigest.h"

namespace velamo {
namespace network {

namespace {

// Bodies up to this size are hashed inline: a thread would cost more than it saves.
constexpr size_t kInlineBytes = size_t(1) << 20;
// The writer waits while this much is queued, so that a slow hash never holds a body in memory.
constexpr size_t kMaxQueuedBytes = size_t(16) << 20;

} // namespace

BodyDigest::~BodyDigest() { stopWorker(); }

void BodyDigest::add(const char* bytes, size_t length) {
    _added += length;
    if (!_worker.joinable() && (_inline || _added <= kInlineBytes || !startWorker())) {
        _failed = _failed || !_md5.update(bytes, length);
        return;
    }
    std::vector<char> piece(bytes, bytes + length);
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _queuedBytes < kMaxQueuedBytes; });
    _queuedBytes += piece.size();
    _queue.push_back(std::move(piece));
    _changed.notify_all();
}

std::string BodyDigest::finishHex() {
    stopWorker();
    return _failed ? std::string() : _md5.finishHex();
}

bool BodyDigest::startWorker() {
    _inline = !_worker.start("body digest", [this] { hashQueued(); });
    return !_inline;
}

// Hashing thread: takes pieces until the body is closed and every piece is hashed.
void BodyDigest::hashQueued() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return !_queue.empty() || _closed; });
        if (_queue.empty()) {
            return;
        }
        std::vector<char> piece = std::move(_queue.front());
        _queue.pop_front();
        lock.unlock();
        _failed = _failed || !_md5.update(piece.data(), piece.size());
        lock.lock();
        _queuedBytes -= piece.size();
        _changed.notify_all();
    }
}

void BodyDigest::stopWorker() {
    if (!_worker.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
    }
    _changed.notify_all();
    _worker.join();
}

} // namespace network
} // namespace velamo
