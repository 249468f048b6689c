/*
 * Forwards work and timers to whichever run loop is currently attached, and reports refusal with
 * false or 0 when there is none.
 */
#include "shim/foundation/MainQueue.h"

#include <chrono>
#include <mutex>

namespace shim {

namespace {

// Guards s_loop and stays held during the call into the loop. Once setRunLoop(nullptr) returns, no
// call from here is still using the old loop, so its owner can then destroy it.
std::mutex s_mutex;
RunLoop* s_loop = nullptr;

Clock::Time toTime(double seconds) {
    return std::chrono::duration_cast<Clock::Time>(std::chrono::duration<double>(seconds));
}

} // namespace

void MainQueue::setRunLoop(RunLoop* loop) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_loop = loop;
}

bool MainQueue::post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_loop == nullptr) {
        return false;
    }
    s_loop->post(std::move(work));
    return true;
}

RunLoop::TimerId MainQueue::after(double seconds, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loop == nullptr ? 0 : s_loop->addTimer(toTime(seconds), std::move(work));
}

RunLoop::TimerId MainQueue::every(double seconds, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loop == nullptr ? 0 : s_loop->addRepeatingTimer(toTime(seconds), std::move(work));
}

bool MainQueue::cancel(RunLoop::TimerId timer) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loop != nullptr && timer != 0 && s_loop->cancelTimer(timer);
}

} // namespace shim
