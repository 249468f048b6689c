/*
 * Derives the network status from the kernel's routing tables, without sending anything. current()
 * reads both tables as text, defaultRouteInterfaces() picks the names of the interfaces with a
 * usable default route, and linkStatus() asks the kernel about each name until one settles the
 * answer. Nothing is kept between calls, so a change shows at the next call.
 */
#include "shim/systemconfiguration/SystemNetworkStatus.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace shim {

namespace {

constexpr unsigned long kRouteUp = RTF_UP;
constexpr unsigned long kRouteReject = RTF_REJECT;
// Link types of modems: point-to-point, and raw IP (the kernel's value; older C headers lack it).
constexpr int kLinkPPP = ARPHRD_PPP;
constexpr int kLinkRawIP = 519;

bool readFile(const char* path, std::string* text) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Zeros of whatever width pass, so this serves both an 8-digit IPv4 mask and a 2-digit IPv6 prefix
// length. Empty text does not count as zero.
bool allZero(const std::string& hex) { return !hex.empty() && hex.find_first_not_of('0') == std::string::npos; }

// Text that is no hex number, or one too large, counts as 0. For route flags that means kRouteUp
// is missing, so the route is skipped.
unsigned long hexValue(const std::string& text) {
    try {
        return std::stoul(text, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

// Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT (one header line).
void addIpv4Defaults(const std::string& table, std::vector<std::string>* interfaces) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Extraction fails on a blank or short line, which is then skipped. The columns after the
        // mask are not needed.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) {
            continue;
        }
        const unsigned long routeFlags = hexValue(flags);
        // A default route has both a zero destination and a zero mask; a zero destination under a
        // longer mask covers only part of the addresses. Flags 0003 pass, while 0201 carries the
        // reject bit 0x200 and does not.
        if (allZero(destination) && allZero(mask) && (routeFlags & kRouteUp) != 0 && (routeFlags & kRouteReject) == 0) {
            interfaces->push_back(name);
        }
    }
}

// Columns: destination, its prefix length, source, its prefix length, next hop, metric, use
// count, reference count, flags, interface (no header line).
void addIpv6Defaults(const std::string& table, std::vector<std::string>* interfaces) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, name;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >>
              flags >> name)) {
            continue;
        }
        const unsigned long routeFlags = hexValue(flags);
        // The prefix length takes the place of the mask: ::/0 shows as zeros with 00, while ::/128
        // shows the same zeros with 80 and is left out.
        if (allZero(destination) && allZero(prefix) && (routeFlags & kRouteUp) != 0 &&
            (routeFlags & kRouteReject) == 0) {
            interfaces->push_back(name);
        }
    }
}

// Owns the descriptor that the interface ioctls need as their handle; no data goes over it. Copies
// are deleted because a second owner would close the same descriptor again.
class Socket {
public:
    Socket() : _fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (_fd >= 0) {
            close(_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// The status one interface gives a default route through it; NotReachable when it is down.
SystemNetworkStatus::Status linkStatus(const Socket& socket, const std::string& name) {
    // The name must leave room for its NUL in ifr_name: with IFNAMSIZ at 16, 15 characters are the
    // most that fit.
    if (socket.fd() < 0 || name.size() >= IFNAMSIZ) {
        return SystemNetworkStatus::Status::NotReachable;
    }
    // Zeroed first, because the copy below brings no NUL of its own.
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (ioctl(socket.fd(), SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_UP) == 0 ||
        (request.ifr_flags & IFF_RUNNING) == 0 || (request.ifr_flags & IFF_LOOPBACK) != 0) {
        return SystemNetworkStatus::Status::NotReachable;
    }
    // The flags and the hardware address share a union in ifreq, so the flags have to be tested
    // before this call overwrites them. The name lies outside the union and still holds.
    if (ioctl(socket.fd(), SIOCGIFHWADDR, &request) != 0) {
        return SystemNetworkStatus::Status::NotReachable;
    }
    // For this ioctl sa_family carries the link type (ARPHRD_...), not an address family. A type
    // other than the two modem ones, such as Ethernet, counts as Wi-Fi.
    const int linkType = request.ifr_hwaddr.sa_family;
    return linkType == kLinkPPP || linkType == kLinkRawIP ? SystemNetworkStatus::Status::ReachableViaWWAN
                                                          : SystemNetworkStatus::Status::ReachableViaWiFi;
}

} // namespace

// IPv4 names come first, and an interface with a default route in both tables is listed twice.
std::vector<std::string> SystemNetworkStatus::defaultRouteInterfaces(const std::string& ipv4Table,
                                                                     const std::string& ipv6Table) {
    std::vector<std::string> interfaces;
    addIpv4Defaults(ipv4Table, &interfaces);
    addIpv6Defaults(ipv6Table, &interfaces);
    return interfaces;
}

SystemNetworkStatus::Status SystemNetworkStatus::current() {
    std::string ipv4;
    std::string ipv6;
    const bool haveIpv4 = readFile("/proc/net/route", &ipv4);
    const bool haveIpv6 = readFile("/proc/net/ipv6_route", &ipv6);
    // One readable table is enough: the other stays empty text and adds no interface.
    if (!haveIpv4 && !haveIpv6) {
        return Status::Unknown;
    }
    Socket socket;
    Status best = Status::NotReachable;
    for (const std::string& name : defaultRouteInterfaces(ipv4, ipv6)) {
        const Status status = linkStatus(socket, name);
        // A Wi-Fi or wired route wins over a cellular one, as the platform prefers it.
        if (status == Status::ReachableViaWiFi) {
            return status;
        }
        // Only remembered, since a later interface may still be Wi-Fi.
        if (status == Status::ReachableViaWWAN) {
            best = status;
        }
    }
    return best;
}

} // namespace shim
