#include "velamo/audio/apple/PreparedOutput.h"

#include "velamo/audio/apple/AlsaErrorSilencer.h"

#include <future>

namespace velamo {

namespace {

// Set and read on the main thread only; the opening itself runs on the future's thread.
std::future<PreparedOutput::Output> s_opening;

// The opening thread.
PreparedOutput::Output openDefaultOutput() {
    PreparedOutput::Output output;
    {
        AlsaErrorSilencer quiet;
        output.device = alcOpenDevice(nullptr);
    }
    if (output.device == nullptr) {
        return output;
    }
    output.context = alcCreateContext(output.device, nullptr);
    if (output.context == nullptr) {
        alcCloseDevice(output.device);
        output.device = nullptr;
    }
    return output;
}

} // namespace

void PreparedOutput::start() {
    if (!s_opening.valid()) {
        s_opening = std::async(std::launch::async, openDefaultOutput);
    }
}

PreparedOutput::Output PreparedOutput::take() {
    return s_opening.valid() ? s_opening.get() : Output{};
}

void PreparedOutput::discard() {
    const Output unused = take();
    if (unused.context != nullptr) {
        alcDestroyContext(unused.context);
    }
    if (unused.device != nullptr) {
        alcCloseDevice(unused.device);
    }
}

} // namespace velamo
