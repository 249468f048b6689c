#pragma once

#include <AL/alc.h>

namespace velamo {

// The default sound output (device and context) opened on a thread of its own ahead of the first
// sound, so that a game's start does not wait for OpenAL. The audio engine takes it at its first
// use; one that nobody took is closed when the engine ends. Main thread.
class PreparedOutput {
public:
    struct Output {
        ALCdevice* device = nullptr;
        ALCcontext* context = nullptr;
    };

    // Begins opening the default output, unless an opening is already under way or waiting.
    static void start();
    // Waits for the opening begun by start(); empty when none was begun or the output did not open
    // (the engine then opens one itself, as without a start()).
    static Output take();
    // Closes an output that was begun and not taken.
    static void discard();
};

} // namespace velamo
