#pragma once

#include <cstdint>

namespace velamo {

// Static helpers for compressed data held in memory: gzip and zlib streams and CCZ containers.
// Output buffers come from malloc; the caller frees them. Failures log one line and give no
// buffer.
class ZipUtils {
public:
    ZipUtils() = delete;

    // Largest inflated result accepted; bigger streams fail instead of exhausting memory.
    static constexpr int64_t kMaxInflatedSize = int64_t(512) * 1024 * 1024;

    // Inflates a zlib or gzip stream (every member of a multi-member gzip file). Returns the
    // inflated length and sets *out; on failure returns 0 and leaves *out null. An empty result
    // returns 0 with a non-null *out.
    static int64_t inflateMemory(unsigned char* in, int64_t inLength, unsigned char** out);
    // As inflateMemory, starting from an output buffer of outLengthHint bytes.
    static int64_t inflateMemoryWithHint(unsigned char* in, int64_t inLength, unsigned char** out,
                                         int64_t outLengthHint);

    // At least two bytes, beginning 0x1F 0x8B.
    static bool isGZipBuffer(const unsigned char* buffer, int64_t len);
    // At least the 16-byte header, beginning "CCZ!" or "CCZp".
    static bool isCCZBuffer(const unsigned char* buffer, int64_t len);

    // Unwraps a CCZ container. Returns the number of bytes inflated and sets *out, or -1 with
    // *out null. The input is never written to.
    static int inflateCCZBuffer(const unsigned char* buffer, int64_t len, unsigned char** out);

    // The "CCZp" descrambling: XORs words with the key stream (all of the first 512, then every
    // 64th), in place.
    static void decodeEncodedPvr(unsigned int* data, int64_t len);
    // XOR of the first 128 words (of all of them when fewer).
    static unsigned int checksumPvr(const unsigned int* data, int64_t len);

private:
    // Returns a zlib status (0 on success), sets *out and writes the inflated length.
    static int inflateMemoryWithHint(unsigned char* in, int64_t inLength, unsigned char** out,
                                     int64_t* outLength, int64_t outLengthHint);

    static unsigned int s_uEncryptedPvrKeyParts[4];
    static unsigned int s_uEncryptionKey[1024];
    static bool s_bEncryptionKeyIsValid;
};

} // namespace velamo
