#include "shim/uikit/MemoryPressureMonitor.h"

#include "shim/uikit/Application.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace shim {

namespace {

// "some" stall of 150 ms within a 2 s window: a window a multiple of 2 s is what the kernel allows
// a process without privileges. The text goes with its NUL, which the kernel expects.
constexpr char kStallTrigger[] = "some 150000 2000000";

// cgroup v2: this process's group's own pressure file, when the unified hierarchy is mounted.
std::string cgroupPressurePath() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::", 0) == 0) {
            return "/sys/fs/cgroup" + line.substr(3) + "/memory.pressure";
        }
    }
    return {};
}

} // namespace

MemoryPressureMonitor::MemoryPressureMonitor(RunLoop& loop) : _loop(loop) {
    if (!openSource()) {
        return;
    }
    _timer = _loop.addRepeatingTimer(kCheckInterval, [this] {
        if (takeEvent()) {
            Application::shared().receiveMemoryWarning();
        }
    });
}

MemoryPressureMonitor::~MemoryPressureMonitor() {
    if (_timer != 0) {
        _loop.cancelTimer(_timer);
    }
}

bool MemoryPressureMonitor::openSource() {
    const char* injected = std::getenv("VELAMO_MEMORY_PRESSURE_SOURCE");
    if (injected != nullptr && injected[0] != '\0') {
        return openFifo(injected);
    }
    const std::string cgroup = cgroupPressurePath();
    return (!cgroup.empty() && openStallTrigger(cgroup)) || openStallTrigger("/proc/pressure/memory");
}

bool MemoryPressureMonitor::openStallTrigger(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::write(fd.get(), kStallTrigger, sizeof kStallTrigger) < 0) {
        return false;
    }
    _fd = std::move(fd);
    _path = path;
    return true;
}

bool MemoryPressureMonitor::openFifo(const std::string& path) {
    // Read and write: the FIFO never reports end-of-file while no writer has it open.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return false;
    }
    _fd = std::move(fd);
    _fifo = true;
    _path = path;
    return true;
}

bool MemoryPressureMonitor::takeEvent() {
    pollfd watched{_fd.get(), static_cast<short>(_fifo ? POLLIN : POLLPRI), 0};
    if (::poll(&watched, 1, 0) <= 0) {
        return false;
    }
    if (_fifo) {
        // A bounded drain: a writer that never stops cannot hold the main thread here.
        char drained[256];
        for (int reads = 0; reads < 16 && ::read(_fd.get(), drained, sizeof drained) > 0; ++reads) {
        }
        return (watched.revents & POLLIN) != 0;
    }
    // The stall trigger is always readable; only POLLPRI says it fired.
    return (watched.revents & POLLPRI) != 0;
}

} // namespace shim
