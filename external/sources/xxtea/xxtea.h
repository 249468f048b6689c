#pragma once

#include <cstdint>

extern "C" {

// Deciphers one XXTEA block of little-endian 32-bit words whose last plaintext word holds the
// plaintext length. Keys shorter than 16 bytes are padded with zeros; only the first 16 count.
// Returns a malloc'ed buffer (caller frees) holding the plaintext and one extra zero byte, and
// writes the plaintext length to *out_len; returns null with *out_len = 0 on any failure.
unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t data_len, const unsigned char* key,
                             uint32_t key_len, uint32_t* out_len);

}
