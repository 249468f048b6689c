// The _flushCommands walk over arbitrary floats, lengths and counts, with a sink that only counts
// and touches every element a command claims (so ASan sees any read outside the batch).
#include "flush_commands_input.h"
#include "velamo/scripting/js-bindings/manual/jsb_webgl_command_batch.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class CountingSink : public webgl::BatchSink {
public:
    bool run(const webgl::BatchCommand& command) override {
        ++calls;
        float sum = 0;
        for (uint32_t k = 0; k < command.elements; ++k) {
            sum += command.p[k];
        }
        for (int32_t k = 0; k < command.count; ++k) {
            sum += command.values[k];
        }
        checksum += sum;
        // Refuse now and then, as the GL sink does for a bad framebuffer target or draw.
        return command.opcode != 4;
    }
    uint64_t calls = 0;
    float checksum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FlushCommandsInput input;
    if (!readFlushCommandsInput(data, size, &input)) {
        return 0;
    }
    CountingSink sink;
    const webgl::BatchResult result =
        webgl::CommandBatch(input.floats.data(), input.floats.size()).run(input.length, input.count, sink);
    if (result.stop == webgl::BatchStop::None && sink.calls != input.count) {
        __builtin_trap();
    }
    return 0;
}
