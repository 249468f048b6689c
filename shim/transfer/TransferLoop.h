#pragma once

#include "shim/foundation/Thread.h"
#include "shim/transfer/CurlHandles.h"
#include "shim/transfer/TransferJob.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace shim {

// One thread carrying transfers over a libcurl multi handle (which also keeps connections alive
// between them). Jobs run in the order they came, at most `maxActive` at once; each is found back
// from its easy handle through CURLOPT_PRIVATE and cancelled by the tag it was added with.
class TransferLoop {
public:
    struct Options {
        // 0: no limit.
        size_t maxActive = 0;
        // Open connections, to one host and in all; transfers past them wait for one to free, as
        // a browser's do. 0: no limit.
        long maxHostConnections = 0;
        long maxConnections = 0;
        // How long the loop sleeps with nothing running (running jobs are driven more often).
        std::chrono::milliseconds idlePoll{1000};
        // Loop thread: called after every pass over the transfers.
        std::function<void()> afterPass;
    };

    // Starts the loop's thread; started() says whether the system gave one.
    explicit TransferLoop(Options options);
    // Stops the thread: jobs still queued or running end as Stopped, then it is joined.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // libcurl's (and so OpenSSL's) process-wide set-up, once. Whoever owns transfer loops calls it
    // first, so the library's own exit clean-up runs only after those loops are gone.
    static void initLibrary();

    // False when the system refused the loop its thread: every job added ends at once as Stopped.
    bool started() const { return _started; }
    // The error number of a refused thread.
    int threadError() const { return _thread.error(); }

    // Any thread. Once the loop's thread has ended (or never started) the job ends here as
    // Stopped, on the caller's thread.
    void add(uint64_t tag, std::unique_ptr<TransferJob> job);
    // Any thread: the jobs with `tag` end as Cancelled; those still queued end before this returns,
    // running ones end on the loop thread with their sockets closed, without waiting for the peer.
    // False when no job with `tag` was queued or running.
    bool cancel(uint64_t tag);

private:
    struct Queued {
        uint64_t tag;
        std::unique_ptr<TransferJob> job;
    };
    struct Running {
        uint64_t tag;
        CURL* handle;
        std::unique_ptr<TransferJob> job;
    };

    void run();
    bool stopping();
    void cancelRunning();
    void startQueued();
    // True when a transfer finished.
    bool collectFinished();
    void wake();
    void endRunning(std::map<TransferJob*, Running>::iterator it, TransferJob::End end, CURLcode result);
    void stopAll();

    const Options _options;
    CurlMulti _multi;
    std::mutex _mutex;
    std::deque<Queued> _queued;
    std::vector<uint64_t> _cancelled;
    // Tags of the running jobs: what cancel() can still reach on the loop thread.
    std::multiset<uint64_t> _runningTags;
    bool _stopping = false;
    // The loop's thread has taken its last jobs (or never ran): nothing queued would be carried.
    bool _ended = false;
    bool _started = false;
    // Loop thread only.
    std::map<TransferJob*, Running> _running;
    Thread _thread;
};

} // namespace shim
