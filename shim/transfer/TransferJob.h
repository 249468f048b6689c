#pragma once

#include <curl/curl.h>

namespace shim {

// One transfer as the transfer loop carries it. The loop owns the job from add() to its end.
class TransferJob {
public:
    enum class End {
        // libcurl finished it: `result` says how.
        Done,
        // start() gave no handle: the job never went out.
        Refused,
        // Cancelled by its tag, queued or running.
        Cancelled,
        // The loop stopped with the job queued or running.
        Stopped,
    };

    virtual ~TransferJob() = default;

    // Loop thread: the job's easy handle, set up and ready to run; null when it cannot go out.
    virtual CURL* start() = 0;
    // How the job ended; `result` is libcurl's for Done and CURLE_ABORTED_BY_CALLBACK otherwise.
    // Loop thread, or the cancelling thread for a job still queued. The job is destroyed right
    // after, and its handle is out of the loop by then.
    virtual void finish(End end, CURLcode result) = 0;
};

} // namespace shim
