#include "shim/uikit/DeviceStatus.h"

namespace shim {

DeviceStatus& DeviceStatus::current() {
    static DeviceStatus status;
    return status;
}

void DeviceStatus::reset() { current() = DeviceStatus(); }

} // namespace shim
