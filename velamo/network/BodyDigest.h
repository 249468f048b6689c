#pragma once

// The MD5 of a body while it is being written. Small bodies are hashed in the writer's own calls;
// past a threshold the hashing moves to a thread of its own, fed with copies of the pieces, so
// that one large body does not slow the network thread that carries every other transfer.

#include "network/Md5Stream.h"
#include "shim/foundation/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velamo {
namespace network {

class BodyDigest {
public:
    BodyDigest() = default;
    // Waits for the hashing thread, if one runs.
    ~BodyDigest();
    BodyDigest(const BodyDigest&) = delete;
    BodyDigest& operator=(const BodyDigest&) = delete;

    // The writer's thread: the next piece of the body. Waits while much is still to be hashed.
    void add(const char* bytes, size_t length);
    // The writer's thread: the MD5 of every piece as lower-case hex, once all are hashed; empty
    // when hashing failed.
    std::string finishHex();

private:
    // False when the system refused the thread: the writer then goes on hashing inline.
    bool startWorker();
    // Hashing thread.
    void hashQueued();
    void stopWorker();

    // The writer's until the worker starts, the worker's from then on.
    Md5Stream _md5;
    bool _failed = false;
    size_t _added = 0;
    bool _inline = false;

    shim::Thread _worker;
    std::mutex _mutex;
    std::condition_variable _changed;
    // Guarded by _mutex: pieces waiting for the worker, their size, and the end of the body.
    std::deque<std::vector<char>> _queue;
    size_t _queuedBytes = 0;
    bool _closed = false;
};

} // namespace network
} // namespace velamo
