#pragma once

#include "shim/foundation/FileDescriptor.h"
#include "shim/foundation/RunLoop.h"
#include "shim/foundation/Thread.h"
#include "shim/foundation/WeakPtr.h"
#include "shim/systemconfiguration/SystemNetworkStatus.h"

#include <functional>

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
    void watch(int routingSocket, int wakeFd, const WeakPtr<ReachabilityMonitor>& target, Status last);
    // Any thread: the report reaches `target`'s callback only if its monitoring is still running.
    void report(const WeakPtr<ReachabilityMonitor>& target, Status status);
    void closeDescriptors();

    RunLoop& _loop;
    StatusCallback _callback;
    // The callback of the running monitoring.
    StatusCallback _active;
    FileDescriptor _routingSocket;
    FileDescriptor _wakeFd;
    Thread _thread;
    // Posted reports hold the monitor weakly; stopping invalidates them, so a report that arrives
    // after stopMonitoring finds nothing.
    WeakPtrFactory<ReachabilityMonitor> _weakFactory{this};
};

} // namespace shim
