/*
 * Computes a SHA-1 digest piece by piece: update gathers bytes into a 64-byte block and folds each
 * full block into five state words, then finish pads the message, appends its length and writes
 * the state out. An object yields one digest, since finish closes it to further calls.
 */
#include "SHA1.h"

#include "util.h"

namespace se {

namespace {
uint32_t rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
} // namespace

SHA1Sum::SHA1Sum()
    : block_(), count_(0), state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, finished_(false) {}

void SHA1Sum::update(const void* data, unsigned int length) {
    CHECK(!finished_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (unsigned int i = 0; i < length; ++i) {
        block_[count_ % 64] = bytes[i];
        ++count_;
        if (count_ % 64 == 0) {
            processBlock();
        }
    }
}

void SHA1Sum::finish(unsigned char (&digest)[20]) {
    CHECK(!finished_);
    // Taken before padding, because update counts the pad bytes too.
    const uint64_t bits = count_ * 8;
    const uint8_t pad = 0x80;
    update(&pad, 1);
    const uint8_t zero = 0;
    // Leaves 8 bytes for the length. A 3-byte message stands at 4 after the marker and gets 52
    // zeros; a 60-byte one stands at 61 and runs into the next block, stopping at 120.
    while (count_ % 64 != 56) {
        update(&zero, 1);
    }
    // Highest byte first; the eighth fills the block, so the state is final before it is read
    // below.
    for (int shift = 56; shift >= 0; shift -= 8) {
        const auto byte = static_cast<uint8_t>(bits >> shift);
        update(&byte, 1);
    }
    for (int i = 0; i < 20; ++i) {
        // Byte 5, for example, is word 1 shifted right by 16.
        digest[i] = static_cast<unsigned char>(state_[i / 4] >> (24 - 8 * (i % 4)));
    }
    finished_ = true;
}

void SHA1Sum::processBlock() {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0;
        uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    // Added, not assigned, so each block's result depends on those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

} // namespace se
