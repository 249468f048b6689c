#pragma once

#include "shim/foundation/RunLoop.h"
#include "shim/foundation/Thread.h"
#include "shim/systemconfiguration/SystemNetworkStatus.h"

#include <atomic>
#include <functional>
#include <memory>

namespace shim {

// Watches the system's network status: once monitoring starts it reports the current status,
// then every change, each report on the run loop's thread. Changes are heard from the kernel's
// routing messages (links and IPv4/IPv6 routes) on a thread of the monitor's own. Main thread,
// except where a comment names another.
class ReachabilityMonitor {
public:
    using Status = SystemNetworkStatus::Status;
    using StatusCallback = std::function<void(Status)>;

    // `loop` must outlive the monitor.
    explicit ReachabilityMonitor(RunLoop& loop);
    ~ReachabilityMonitor();
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    // Takes effect at the next startMonitoring.
    void setStatusCallback(StatusCallback callback);
    // Reports the current status on a later pass of the run loop and starts watching. A system
    // that refuses the routing socket or the watcher thread still gets the first report, but no
    // changes.
    void startMonitoring();
    // No report reaches the callback after this returns, also none already posted.
    void stopMonitoring();

private:
    // Watcher thread: waits for routing messages and posts each change of status to `target`.
    void watch(int routingSocket, int wakeFd, const std::weak_ptr<StatusCallback>& target, Status last);
    // Any thread.
    void report(const std::weak_ptr<StatusCallback>& callback, Status status);

    RunLoop& _loop;
    // Posted reports hold it weakly: a report that arrives after stopMonitoring finds nothing.
    StatusCallback _callback;
    // The callback of the running monitoring; the watcher thread holds only a weak copy.
    std::shared_ptr<StatusCallback> _active;
    Thread _thread;
    int _wakeFd = -1;
};

} // namespace shim
