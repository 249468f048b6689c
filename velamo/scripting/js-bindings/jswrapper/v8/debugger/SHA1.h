#pragma once

#include <cstdint>

namespace se {

// Incremental SHA-1 (FIPS 180-4) for the WebSocket handshake's accept value.
class SHA1Sum {
public:
    SHA1Sum();
    void update(const void* data, unsigned int length);
    // Writes the 20-byte digest; the object cannot be used afterwards.
    void finish(unsigned char (&digest)[20]);

private:
    void processBlock();

    uint8_t block_[64];
    uint64_t count_;
    uint32_t state_[5];
    bool finished_;
};

} // namespace se
