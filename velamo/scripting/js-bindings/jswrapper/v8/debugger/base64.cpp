/*
 * Turns raw bytes into base64 text in a buffer that the caller supplies and sizes with
 * base64_encoded_size.
 */
#include "base64.h"

#include "util.h"

namespace node {

size_t base64_encode(const char* src, size_t slen, char* dst, size_t dlen) {
    const size_t needed = base64_encoded_size(slen);
    CHECK(dlen >= needed);
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Read as unsigned, since a negative char would sign-extend over its neighbours in the
    // combined value.
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    size_t out = 0;
    size_t i = 0;
    // Written as i + 2 < slen because slen - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < slen; i += 3) {
        const unsigned value = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        dst[out++] = table[(value >> 18) & 63];
        dst[out++] = table[(value >> 12) & 63];
        dst[out++] = table[(value >> 6) & 63];
        dst[out++] = table[value & 63];
    }
    // One byte left gives two characters and "=="; two bytes give three and "=".
    if (i < slen) {
        const unsigned value = in[i] << 16 | (i + 1 < slen ? in[i + 1] << 8 : 0);
        dst[out++] = table[(value >> 18) & 63];
        dst[out++] = table[(value >> 12) & 63];
        dst[out++] = i + 1 < slen ? table[(value >> 6) & 63] : '=';
        dst[out++] = '=';
    }
    return out;
}

} // namespace node
