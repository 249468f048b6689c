#pragma once

#include "shim/foundation/FileDescriptor.h"
#include "shim/foundation/RunLoop.h"

#include <chrono>
#include <string>

namespace shim {

// Raises the application's memory warning when the system runs short of memory: the kernel's
// pressure-stall trigger on this process's memory cgroup, or on the whole system, where the kernel
// has them (nothing where not). A process stalled on memory for 150 ms within 2 s counts as short.
// $VELAMO_MEMORY_PRESSURE_SOURCE names another source instead (a FIFO: each write is one warning),
// for tests. The loop thread checks the source every second; at most one warning per check.
class MemoryPressureMonitor {
public:
    // Main thread: starts watching at once.
    explicit MemoryPressureMonitor(RunLoop& loop);
    ~MemoryPressureMonitor();

    MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
    MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

    // The file being watched; empty when the system offers none.
    const std::string& sourcePath() const { return _path; }

    static constexpr std::chrono::seconds kCheckInterval{1};

private:
    bool openSource();
    bool openStallTrigger(const std::string& path);
    bool openFifo(const std::string& path);
    // True when the source reported pressure since the last call.
    bool takeEvent();

    RunLoop& _loop;
    std::string _path;
    FileDescriptor _fd;
    bool _fifo = false;
    RunLoop::TimerId _timer = 0;
};

} // namespace shim
