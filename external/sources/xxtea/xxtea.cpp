#include "xxtea/xxtea.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kKeyBytes = 16;

// A key of at least 16 bytes is used as it is; a shorter one is zero-padded into `padded`.
const unsigned char* fix_key_length(const unsigned char* key, uint32_t key_len,
                                    unsigned char (&padded)[kKeyBytes]) {
    if (key_len >= kKeyBytes) {
        return key;
    }
    std::memset(padded, 0, sizeof padded);
    if (key_len > 0) {
        std::memcpy(padded, key, key_len);
    }
    return padded;
}

// Little-endian bytes to words, the last word zero-padded.
std::vector<uint32_t> xxtea_to_long_array(const unsigned char* data, uint32_t len) {
    std::vector<uint32_t> out((static_cast<size_t>(len) + 3) / 4, 0);
    for (uint32_t i = 0; i < len; ++i) {
        out[i / 4] |= static_cast<uint32_t>(data[i]) << (8 * (i % 4));
    }
    return out;
}

uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// The deciphering direction of XXTEA over n >= 2 words, in place.
void xxtea_long_decrypt(uint32_t* v, uint32_t n, const uint32_t* k) {
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    while (rounds-- > 0) {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p = n - 1;
        for (; p > 0; --p) {
            const uint32_t z = v[p - 1];
            y = v[p] -= mix(y, z, sum, p, e, k);
        }
        const uint32_t z = v[n - 1];
        y = v[0] -= mix(y, z, sum, p, e, k);
        sum -= kDelta;
    }
}

// Words back to a malloc'ed, zero-terminated byte buffer. The last word is the byte count,
// which must leave 0 to 3 padding bytes in the words before it; otherwise null.
unsigned char* xxtea_to_byte_array(const std::vector<uint32_t>& words, uint32_t* out_len) {
    const size_t n = words.size();
    const size_t len = words[n - 1];
    const size_t max = 4 * (n - 1);
    if (len > max || len + 3 < max) {
        return nullptr;
    }
    auto* out = static_cast<unsigned char*>(std::malloc(len + 1));
    if (out == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < len; ++i) {
        out[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    }
    out[len] = 0;
    *out_len = static_cast<uint32_t>(len);
    return out;
}

unsigned char* do_xxtea_decrypt(const unsigned char* data, uint32_t len, const unsigned char* key,
                                uint32_t* out_len) {
    std::vector<uint32_t> v = xxtea_to_long_array(data, len);
    if (v.size() < 2) {
        return nullptr;
    }
    const std::vector<uint32_t> k = xxtea_to_long_array(key, kKeyBytes);
    xxtea_long_decrypt(v.data(), static_cast<uint32_t>(v.size()), k.data());
    return xxtea_to_byte_array(v, out_len);
}

} // namespace

extern "C" unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t data_len,
                                        const unsigned char* key, uint32_t key_len,
                                        uint32_t* out_len) {
    if (out_len == nullptr) {
        return nullptr;
    }
    *out_len = 0;
    if (data == nullptr || (key == nullptr && key_len > 0)) {
        return nullptr;
    }
    unsigned char padded[kKeyBytes];
    return do_xxtea_decrypt(data, data_len, fix_key_length(key, key_len, padded), out_len);
}
