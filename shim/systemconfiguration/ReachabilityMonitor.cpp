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

// A routing socket that hears link and default-route changes; -1 when the system refuses it.
int openRoutingSocket() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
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
    _active = std::make_shared<StatusCallback>(_callback);
    const std::weak_ptr<StatusCallback> target = _active;
    const Status status = SystemNetworkStatus::current();
    report(target, status);
    const int routingSocket = openRoutingSocket();
    if (routingSocket < 0) {
        return;
    }
    _wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd < 0) {
        close(routingSocket);
        return;
    }
    const bool started = _thread.start("reachability", [this, routingSocket, wakeFd = _wakeFd, target, status] {
        watch(routingSocket, wakeFd, target, status);
    });
    if (!started) {
        // The status reported above stays the last one: changes go unreported, as without a socket.
        std::fprintf(stderr, "ReachabilityMonitor: cannot start the watcher thread: %s\n",
                     std::strerror(_thread.error()));
        close(routingSocket);
        close(_wakeFd);
        _wakeFd = -1;
    }
}

void ReachabilityMonitor::stopMonitoring() {
    _active.reset();
    if (_thread.joinable()) {
        const uint64_t one = 1;
        (void)!write(_wakeFd, &one, sizeof(one));
        _thread.join();
    }
    if (_wakeFd >= 0) {
        close(_wakeFd);
        _wakeFd = -1;
    }
}

void ReachabilityMonitor::report(const std::weak_ptr<StatusCallback>& callback, Status status) {
    _loop.post([callback, status] {
        if (auto alive = callback.lock(); alive && *alive) {
            (*alive)(status);
        }
    });
}

void ReachabilityMonitor::watch(int routingSocket, int wakeFd, const std::weak_ptr<StatusCallback>& target,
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
    close(routingSocket);
}

} // namespace shim
