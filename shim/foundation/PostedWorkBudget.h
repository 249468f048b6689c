#pragma once

#include <chrono>
#include <cstddef>

namespace shim {

// How much work handed over by other threads the main thread runs in one turn before frames and
// timers get theirs; the rest waits for the next turn, in order. Every queue of posted work (the
// run loop's, the scheduler's) asks this one, so one place decides for every producer. Time is
// real time even under a virtual clock: what it protects is the rhythm a player sees.
class PostedWorkBudget {
public:
    static constexpr std::chrono::milliseconds kTimePerTurn{8};
    static constexpr size_t kFunctionsPerTurn = 4096;

    PostedWorkBudget() : _end(std::chrono::steady_clock::now() + kTimePerTurn) {}

    // Counts one more function for this turn; false once the turn has used up its count or its
    // time. The first function of a turn always runs, so every turn makes progress.
    bool allowsAnother() {
        if (_spent >= kFunctionsPerTurn || (_spent > 0 && std::chrono::steady_clock::now() >= _end)) {
            return false;
        }
        ++_spent;
        return true;
    }

private:
    std::chrono::steady_clock::time_point _end;
    size_t _spent = 0;
};

} // namespace shim
