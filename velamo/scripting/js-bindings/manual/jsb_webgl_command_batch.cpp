/*
 * Turns the floats at one batch position into a bounds-checked command. The opcode picks an entry
 * from a length table; a negative entry means that the last header element holds a count n and
 * that n values follow. CommandBatch::run calls decode before each call to the sink and then
 * advances by the elements set here, so a sink reading within the command's length stays inside
 * the batch.
 */
#include "velamo/scripting/js-bindings/manual/jsb_webgl_command_batch.h"

namespace webgl {

namespace {

// Command lengths by opcode: 0 unassigned, kVector3 for 3 + n, kVector4 for 4 + n.
constexpr int8_t kVector3 = -3;
constexpr int8_t kVector4 = -4;
constexpr int8_t kLengths[CommandBatch::kOpcodeCount] = {
    2, 3, 0, 3, 3, 3, 3, 5, 2, 3,                                           // 0-9
    3, 5, 0, 0, 2, 5, 2, 2, 5, 0,                                           // 10-19
    2, 0, 0, 9, 9, 2, 2, 2, 2, 2,                                           // 20-29
    2, 2, 2, 2, 3, 3, 2, 2, 4, 5,                                           // 30-39
    2, 2, 1, 1, 5, 6, 2, 2, 3, 2,                                           // 40-49
    2, 3, 3, 5, 3, 5, 0, 4, 5, 2,                                           // 50-59
    3, 4, 5, 0, 4, 4, 0, 3, kVector3, 3,                                    // 60-69
    kVector3, 4, kVector3, 4, kVector3, 5, kVector3, 5, kVector3, 6,        // 70-79
    kVector3, 6, kVector3, kVector4, kVector4, kVector4, 2, 2, 3, 4,        // 80-89
    5, 6, kVector3, kVector3, kVector3, kVector3, 7, 5,                     // 90-97
};

// The floats GL reads for vertexAttrib1fv … 4fv (opcodes 92-95), which n must cover.
uint32_t attribValuesRead(uint32_t opcode) { return opcode >= 92 && opcode <= 95 ? opcode - 91 : 0; }

} // namespace

CommandBatch::Decoded CommandBatch::decode(uint32_t pos, uint32_t end, BatchCommand& command) const {
    command.opcode = toUint(_data[pos]);
    if (command.opcode >= kOpcodeCount || kLengths[command.opcode] == 0) {
        return Decoded::UnknownOpcode;
    }
    const int8_t fixed = kLengths[command.opcode];
    const uint32_t header = fixed > 0 ? static_cast<uint32_t>(fixed) : static_cast<uint32_t>(-fixed);
    // Widened so that pos + header + n cannot wrap.
    const uint64_t available = static_cast<uint64_t>(end) - pos;
    // The header must fit before n is read, because n is itself the last header element.
    if (header > available) {
        return Decoded::Malformed;
    }
    command.p = _data + pos;
    command.elements = header;
    if (fixed > 0) {
        return Decoded::Ok;
    }
    // For opcode 76 with n = 6, the header is 3, n sits at p[2], the values start at p[3] and the
    // command takes 9 elements. A 3fv uniform thus gets two vectors.
    const int32_t n = toInt(command.p[header - 1]);
    if (n < 0 || static_cast<uint64_t>(header) + static_cast<uint64_t>(n) > available ||
        static_cast<uint32_t>(n) < attribValuesRead(command.opcode)) {
        return Decoded::Malformed;
    }
    command.count = n;
    command.values = command.p + header;
    command.elements = header + static_cast<uint32_t>(n);
    return Decoded::Ok;
}

} // namespace webgl
