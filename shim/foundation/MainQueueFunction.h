#pragma once

#include <functional>

namespace shim {

// Hands a function to the main thread; any thread may call it. Components that finish work on
// other threads take one at construction instead of knowing who runs the main thread.
using MainQueueFunction = std::function<void(std::function<void()>)>;

} // namespace shim
