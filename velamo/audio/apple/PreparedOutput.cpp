#include "velamo/audio/apple/PreparedOutput.h"

#include "velamo/audio/apple/AlsaErrorSilencer.h"

#include "shim/foundation/Thread.h"

#include <future>
#include <memory>

namespace velamo {

namespace {

// Set and read on the main thread only; the opening itself runs on the opener thread.
std::future<PreparedOutput::Output> s_opening;
shim::Thread s_opener;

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
    if (s_opening.valid()) {
        return;
    }
    auto opened = std::make_shared<std::promise<Output>>();
    std::future<Output> opening = opened->get_future();
    // Refused a thread, the engine opens its output at the first sound, as without a start().
    if (s_opener.start("audio output", [opened] { opened->set_value(openDefaultOutput()); })) {
        s_opening = std::move(opening);
    }
}

PreparedOutput::Output PreparedOutput::take() {
    if (!s_opening.valid()) {
        return Output{};
    }
    Output output = s_opening.get();
    s_opener.join();
    return output;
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
