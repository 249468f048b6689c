/*
 * Holds the one motion manager, built on first use.
 */
#include "shim/coremotion/MotionManager.h"

namespace shim {

MotionManager& MotionManager::shared() {
    static MotionManager manager;
    return manager;
}

} // namespace shim
