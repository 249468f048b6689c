#pragma once

#include <chrono>

namespace velamo_test {

// How late a timer, time-out or callback seen through the real program may be: a few frames on a
// loaded machine, more under the sanitizers, and still far below a scheduler that is seconds off.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kRealClockSlack{400};
#else
constexpr std::chrono::milliseconds kRealClockSlack{150};
#endif

} // namespace velamo_test
