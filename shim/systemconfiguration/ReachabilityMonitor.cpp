#include "shim/systemconfiguration/ReachabilityMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace shim {

namespace {

// A routing socket that hears link and default-route changes; none when the system refuses it.
FileDescriptor openRoutingSocket() {
    FileDescriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) {
        return fd;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return FileDescriptor();
    }
    return fd;
}

// Reads per wake-up: a storm of routing messages cannot keep the watcher from its stop request.
constexpr int kMaxReadsPerWake = 256;

// Watcher thread: reads the messages waiting; what they say is re-read from the tables, so
// their content (and a lost one, ENOBUFS) does not matter. False when the socket failed.
bool drain(int fd) {
    char buffer[8192];
    for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS))) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

} // namespace

ReachabilityMonitor::ReachabilityMonitor(RunLoop& loop) : _loop(loop) {}

ReachabilityMonitor::~ReachabilityMonitor() { stopMonitoring(); }

void ReachabilityMonitor::setStatusCallback(StatusCallback callback) {
    _callback = std::move(callback);
}

void ReachabilityMonitor::startMonitoring() {
    stopMonitoring();
    _active = _callback;
    const WeakPtr<ReachabilityMonitor> target = _weakFactory.getWeakPtr();
    const Status status = SystemNetworkStatus::current();
    report(target, status);
    _routingSocket = openRoutingSocket();
    _wakeFd = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!_routingSocket.valid() || !_wakeFd.valid()) {
        closeDescriptors();
        return;
    }
    const bool started =
        _thread.start("reachability", [this, routingSocket = _routingSocket.get(), wakeFd = _wakeFd.get(), target,
                                       status] { watch(routingSocket, wakeFd, target, status); });
    if (!started) {
        // The status reported above stays the last one: changes go unreported, as without a socket.
        std::fprintf(stderr, "ReachabilityMonitor: cannot start the watcher thread: %s\n",
                     std::strerror(_thread.error()));
        closeDescriptors();
    }
}

void ReachabilityMonitor::stopMonitoring() {
    _weakFactory.invalidateWeakPtrs();
    _active = nullptr;
    if (_thread.joinable()) {
        const uint64_t one = 1;
        (void)!write(_wakeFd.get(), &one, sizeof(one));
        _thread.join();
    }
    closeDescriptors();
}

void ReachabilityMonitor::closeDescriptors() {
    _routingSocket.reset();
    _wakeFd.reset();
}

void ReachabilityMonitor::report(const WeakPtr<ReachabilityMonitor>& target, Status status) {
    _loop.post([target, status] {
        ReachabilityMonitor* monitor = target.get();
        if (monitor == nullptr || !monitor->_active) {
            return;
        }
        // A copy: the callback may stop the monitoring, or destroy the monitor, while it runs.
        const StatusCallback callback = monitor->_active;
        callback(status);
    });
}

void ReachabilityMonitor::watch(int routingSocket, int wakeFd, const WeakPtr<ReachabilityMonitor>& target,
                                Status last) {
    for (;;) {
        pollfd fds[2] = {{routingSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0 || !drain(routingSocket)) {
            break;
        }
        const Status status = SystemNetworkStatus::current();
        if (status != last) {
            last = status;
            report(target, status);
        }
    }
}

} // namespace shim
