#pragma once
// The input form of the command-buffer fuzz targets: the batch length (uint32), the script's
// command count (uint32), then the batch as floats.
#include <cstdint>
#include <cstring>
#include <vector>

struct FlushCommandsInput {
    uint32_t length = 0;
    uint32_t count = 0;
    std::vector<float> floats; // exactly the floats given, in their own allocation
};

// False when the input is too short to hold the two counts.
inline bool readFlushCommandsInput(const uint8_t* data, size_t size, FlushCommandsInput* out) {
    if (size < 8) {
        return false;
    }
    std::memcpy(&out->length, data, 4);
    std::memcpy(&out->count, data + 4, 4);
    out->floats.resize((size - 8) / sizeof(float));
    if (!out->floats.empty()) {
        std::memcpy(out->floats.data(), data + 8, out->floats.size() * sizeof(float));
    }
    return true;
}
