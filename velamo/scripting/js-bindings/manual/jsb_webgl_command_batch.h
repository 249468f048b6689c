#pragma once

// The walk over a `_flushCommands` batch: opcodes, command lengths and the bounds every read must
// stay within. It knows nothing of GL or the script engine, so it runs unchanged under a stub sink.

#include "velamo/scripting/js-bindings/manual/jsb_webgl_numbers.h"

#include <cstddef>
#include <cstdint>

namespace webgl {

// One command inside the batch; every element it names lies within the batch.
struct BatchCommand {
    uint32_t opcode = 0;
    const float* p = nullptr; // p[0] is the opcode, p[1]… the arguments
    uint32_t elements = 0;    // the command's length, opcode included
    int32_t count = 0;        // n of the vector and matrix opcodes, else 0
    const float* values = nullptr; // their first value, else null
};

// Performs the commands in batch order.
class BatchSink {
public:
    virtual ~BatchSink() = default;
    // False when the command was refused; the batch ends there.
    virtual bool run(const BatchCommand& command) = 0;
};

enum class BatchStop {
    None,            // every element ran and the command count matched
    LengthBeyondData, // the length names more floats than the data holds; nothing ran
    UnknownOpcode,   // an opcode above 97 or unassigned
    Malformed,       // a command runs past the length, or its n is negative or short
    Refused,         // the sink refused a command
    CountMismatch,   // all ran, but the number of commands differs from the script's count
};

struct BatchResult {
    BatchStop stop = BatchStop::None;
    uint32_t handled = 0;  // commands read, including the one that stopped the batch
    uint32_t position = 0; // element index of that command (or the length when all ran)
};

class CommandBatch {
public:
    // `data` holds `capacity` floats (null with 0 for no data).
    CommandBatch(const float* data, size_t capacity) : _data(data), _capacity(capacity) {}

    // Runs the commands of elements [0, length) through `sink` (a BatchSink, or any class with its
    // `run`: a final one is called directly, which a batch of thousands of commands notices) and
    // says where and why it stopped.
    template <typename Sink>
    BatchResult run(uint32_t length, uint32_t commandCount, Sink& sink) const;

    // Element decoding: truncation toward zero, saturating at the target's bounds, NaN as 0.
    static uint32_t toUint(float value) { return saturatingTruncate<uint32_t>(value); }
    static int32_t toInt(float value) { return saturatingTruncate<int32_t>(value); }
    static int64_t toOffset(float value) { return saturatingTruncate<int64_t>(value); }
    static uint8_t toFlag(float value) { return static_cast<uint8_t>(toUint(value) & 0xFF); }

    static constexpr uint32_t kOpcodeCount = 98;

private:
    enum class Decoded { Ok, UnknownOpcode, Malformed };

    // Fills `command` for the command at `pos`: Ok when its opcode is assigned and it fits in [pos, end).
    Decoded decode(uint32_t pos, uint32_t end, BatchCommand& command) const;

    const float* _data;
    size_t _capacity;
};

template <typename Sink>
BatchResult CommandBatch::run(uint32_t length, uint32_t commandCount, Sink& sink) const {
    BatchResult result;
    if (length > _capacity) {
        result.stop = BatchStop::LengthBeyondData;
        return result;
    }
    uint32_t pos = 0;
    while (pos < length) {
        result.position = pos;
        ++result.handled;
        BatchCommand command;
        const Decoded decoded = decode(pos, length, command);
        if (decoded != Decoded::Ok) {
            result.stop = decoded == Decoded::UnknownOpcode ? BatchStop::UnknownOpcode : BatchStop::Malformed;
            return result;
        }
        if (!sink.run(command)) {
            result.stop = BatchStop::Refused;
            return result;
        }
        pos += command.elements;
    }
    result.position = length;
    if (result.handled != commandCount) {
        result.stop = BatchStop::CountMismatch;
    }
    return result;
}

} // namespace webgl
