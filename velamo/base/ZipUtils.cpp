/*
 * Inflates compressed memory into malloc'ed buffers along two paths. For gzip and zlib streams the
 * public calls end in one private loop that runs inflate and doubles the buffer until the stream
 * ends or the size limit is hit. For CCZ containers the header is checked, a "CCZp" payload is
 * descrambled in a copy, and the data is inflated in one go into a buffer of the size the header
 * states. The key stream for descrambling is derived once from the static key parts and then
 * cached for the process, so the parts must be in place before its first use.
 */
#include "base/ZipUtils.h"

#include "base/VLLog.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace velamo {

unsigned int ZipUtils::s_uEncryptedPvrKeyParts[4] = {0, 0, 0, 0};
unsigned int ZipUtils::s_uEncryptionKey[1024];
// Read and set only under the mutex in decodeEncodedPvr; once true, later changes to the key parts
// have no effect.
bool ZipUtils::s_bEncryptionKeyIsValid = false;

namespace {

// Eleven doublings lead from this 256 KiB start to the 512 MiB limit.
constexpr int64_t kDefaultInflateHint = 256 * 1024;
// 15 allows the largest window, and adding 32 makes zlib detect a zlib or gzip header by itself.
constexpr int kWindowBitsAutoDetect = 15 + 32;
// Private status of inflateMemoryWithHint: the output would pass kMaxInflatedSize.
constexpr int kOutputLimitExceeded = -100;

// Laid out as 4 bytes of magic, 2 of compression type, 2 of version, 4 holding the checksum for
// "CCZp" and 4 of inflated length, with the numbers in big-endian order.
constexpr size_t kCCZHeaderSize = 16;
// Must equal the size of s_uEncryptionKey, which is both filled and indexed by this count.
constexpr int kKeyStreamWords = 1024;
constexpr int kFullyScrambledWords = 512;
constexpr int kScrambleDistance = 64;
constexpr int kChecksumWords = 128;

// Owns an initialised inflate stream.
class InflateStream {
public:
    InflateStream() = default;
    // A copy would share zlib's internal state, and both destructors would then end it.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream() {
        // A stream whose initialisation failed has no state to release.
        if (_initialised) {
            inflateEnd(&_stream);
        }
    }
    int init() {
        const int err = inflateInit2(&_stream, kWindowBitsAutoDetect);
        _initialised = err == Z_OK;
        return err;
    }
    z_stream& get() { return _stream; }

private:
    z_stream _stream{};
    bool _initialised = false;
};

// These buffers come from malloc and are later freed by the caller with free, so the default
// delete would not match.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool startsWithGzipMagic(const unsigned char* p, size_t n) {
    return n >= 2 && p[0] == 0x1F && p[1] == 0x8B;
}

uint32_t readBigEndian32(const unsigned char* p) {
    // Each byte is widened before shifting, so a high first byte cannot shift into the sign of an
    // int. Bytes 00 01 00 00 give 65536.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t readBigEndian16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// XXTEA in the enciphering direction, used only to derive the "CCZp" key stream.
void xxteaEncipher(uint32_t* v, int n, const uint32_t key[4]) {
    constexpr uint32_t kDelta = 0x9E3779B9u;
    // For the 1024 words used here the division gives 0, so there are 6 rounds.
    uint32_t rounds = 6 + 52 / uint32_t(n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        for (int p = 0; p < n; ++p) {
            // The last word takes word 0 as its neighbour, which this round has already changed;
            // the order of the loop is part of the result.
            const uint32_t y = v[(p + 1) % n];
            const uint32_t mx = (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^
                                ((sum ^ y) + (key[(uint32_t(p) & 3) ^ e] ^ z));
            // z carries the new word into the next step, so each word depends on the one before
            // it.
            z = v[p] += mx;
        }
    }
}

} // namespace

int64_t ZipUtils::inflateMemory(unsigned char* in, int64_t inLength, unsigned char** out) {
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

int64_t ZipUtils::inflateMemoryWithHint(unsigned char* in, int64_t inLength, unsigned char** out,
                                        int64_t outLengthHint) {
    int64_t outLength = 0;
    const int err = inflateMemoryWithHint(in, inLength, out, &outLength, outLengthHint);
    if (err == Z_OK && *out != nullptr) {
        return outLength;
    }
    if (err == Z_MEM_ERROR) {
        log("ZipUtils: Out of memory while decompressing map data!");
    } else if (err == Z_VERSION_ERROR) {
        log("ZipUtils: Incompatible zlib version!");
    } else if (err == Z_DATA_ERROR) {
        log("ZipUtils: Incorrect zlib compressed data!");
    } else if (err == kOutputLimitExceeded) {
        log("ZipUtils: Inflated data exceeds %lld bytes!", static_cast<long long>(kMaxInflatedSize));
    } else {
        log("ZipUtils: Unknown error while decompressing map data!");
    }
    // The private overload can fail with a partly filled buffer still in *out, or with null; free
    // accepts both.
    std::free(*out);
    *out = nullptr;
    return 0;
}

int ZipUtils::inflateMemoryWithHint(unsigned char* in, int64_t inLength, unsigned char** out,
                                    int64_t* outLength, int64_t outLengthHint) {
    *out = nullptr;
    *outLength = 0;
    // A hint of zero or less becomes 1: malloc(0) may return null, and a size of 0 would stay 0
    // when doubled.
    size_t bufferSize = size_t(std::clamp<int64_t>(outLengthHint, 1, kMaxInflatedSize));
    auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
    if (buffer == nullptr) {
        return Z_MEM_ERROR;
    }
    *out = buffer;

    InflateStream stream;
    const int initErr = stream.init();
    if (initErr != Z_OK) {
        return initErr;
    }
    z_stream& s = stream.get();
    const bool gzip = startsWithGzipMagic(in, inLength > 0 ? size_t(inLength) : 0);
    // zlib counts input in 32-bit units; longer input is fed in slices.
    size_t inputLeft = (in != nullptr && inLength > 0) ? size_t(inLength) : 0;
    auto feed = [&] {
        // Input of 5000000000 bytes goes in as slices of 4294967295 and 705032705.
        const size_t slice = std::min<size_t>(inputLeft, UINT_MAX);
        s.next_in = in + (size_t(inLength) - inputLeft);
        s.avail_in = uInt(slice);
        inputLeft -= slice;
    };
    feed();
    s.next_out = buffer;
    // The cast loses nothing, because the size is capped at 512 MiB.
    s.avail_out = uInt(bufferSize);

    while (true) {
        if (s.avail_in == 0 && inputLeft > 0) {
            feed();
        }
        const int err = inflate(&s, Z_NO_FLUSH);
        // Measured before any realloc, while next_out still points into the current buffer.
        const size_t produced = size_t(s.next_out - buffer);
        if (err == Z_STREAM_END) {
            // A gzip file may hold several members; the result is all of them, in order.
            if (gzip && startsWithGzipMagic(s.next_in, s.avail_in)) {
                // The reset leaves the input and output positions alone, so the next member is
                // appended right after the previous one.
                inflateReset(&s);
                continue;
            }
            *outLength = int64_t(produced);
            // The buffer is not shrunk to fit, so its contents end at *outLength and not at the
            // allocated size.
            return Z_OK;
        }
        // This is a positive status, not a zlib error code; no dictionary is supplied here, so it
        // is reported as bad data.
        if (err == Z_NEED_DICT) {
            return Z_DATA_ERROR;
        }
        // Truncated input ends up here: with nothing left to read, inflate makes no progress and
        // returns Z_BUF_ERROR.
        if (err != Z_OK) {
            return err;
        }
        // Room left in the output means inflate stopped for want of input, so go round without
        // growing.
        if (s.avail_out > 0) {
            continue;
        }
        if (bufferSize >= size_t(kMaxInflatedSize)) {
            return kOutputLimitExceeded;
        }
        // Doubling stops at the limit: 300 MiB grows to 512 MiB, not 600.
        const size_t newSize = std::min(bufferSize * 2, size_t(kMaxInflatedSize));
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer, newSize));
        if (grown == nullptr) {
            log("ZipUtils: realloc failed");
            // A failed realloc leaves the old block allocated. It is freed here and *out set to
            // null, so the public overload does not free it again.
            std::free(buffer);
            *out = nullptr;
            return Z_MEM_ERROR;
        }
        buffer = grown;
        *out = buffer;
        // realloc may have moved the block, so the write position is rebuilt from the offset.
        s.next_out = buffer + produced;
        s.avail_out = uInt(newSize - produced);
        bufferSize = newSize;
    }
}

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, int64_t len) {
    return buffer != nullptr && len >= 2 && startsWithGzipMagic(buffer, size_t(len));
}

bool ZipUtils::isCCZBuffer(const unsigned char* buffer, int64_t len) {
    if (buffer == nullptr || len < int64_t(kCCZHeaderSize)) {
        return false;
    }
    return std::memcmp(buffer, "CCZ!", 4) == 0 || std::memcmp(buffer, "CCZp", 4) == 0;
}

int ZipUtils::inflateCCZBuffer(const unsigned char* buffer, int64_t bufferLen, unsigned char** out) {
    *out = nullptr;
    // Guarantees 16 bytes, so the header reads below stay in bounds and the length subtractions
    // cannot wrap.
    if (!isCCZBuffer(buffer, bufferLen)) {
        log("Invalid CCZ file");
        return -1;
    }
    const size_t len = size_t(bufferLen);
    const uint16_t compressionType = readBigEndian16(buffer + 4);
    const uint16_t version = readBigEndian16(buffer + 6);
    // "CCZp" is descrambled in a private copy: the caller's buffer stays untouched.
    std::vector<unsigned char> descrambled;
    const unsigned char* header = buffer;
    if (buffer[3] == '!') {
        if (version > 2) {
            log("Unsupported CCZ header format");
            return -1;
        }
        if (compressionType != 0) {
            log("CCZ Unsupported compression method");
            return -1;
        }
    } else {
        if (version != 0) {
            log("Unsupported CCZ header format");
            return -1;
        }
        if (compressionType != 0) {
            log("CCZ Unsupported compression method");
            return -1;
        }
        // A single zero part counts as no key at all.
        const bool keySet = s_uEncryptedPvrKeyParts[0] != 0 && s_uEncryptedPvrKeyParts[1] != 0 &&
                            s_uEncryptedPvrKeyParts[2] != 0 && s_uEncryptedPvrKeyParts[3] != 0;
        if (!keySet) {
            log("CCZ: Can't decrypt image file: no decryption key is set");
            return -1;
        }
        // Scrambling starts at byte 12 and so covers the length field. Only whole words take part:
        // 1031 bytes give 254 words, and the last 3 bytes stay as they are.
        const size_t words = (len - 12) / 4;
        std::vector<unsigned int> scrambled(words);
        std::memcpy(scrambled.data(), buffer + 12, words * 4);
        decodeEncodedPvr(scrambled.data(), int64_t(words));
        // The checksum at byte 8 is not scrambled itself, so comparing it with the descrambled
        // words exposes a wrong key before anything is inflated.
        if (checksumPvr(scrambled.data(), int64_t(words)) != readBigEndian32(buffer + 8)) {
            log("Can't decrypt image file. Is the decryption key valid?");
            return -1;
        }
        descrambled.assign(buffer, buffer + len);
        std::memcpy(descrambled.data() + 12, scrambled.data(), words * 4);
        header = descrambled.data();
    }

    // Read only now, because in a "CCZp" file these four bytes were scrambled too.
    const uint32_t expected = readBigEndian32(header + 12);
    // The limit also keeps the returned length within int.
    if (int64_t(expected) > kMaxInflatedSize) {
        log("CCZ: Failed to allocate memory for texture");
        return -1;
    }
    // At least one byte is requested, since malloc(0) may return null and would look like a
    // failure.
    std::unique_ptr<unsigned char, FreeDeleter> inflated(
        static_cast<unsigned char*>(std::malloc(std::max<size_t>(expected, 1))));
    if (!inflated) {
        log("CCZ: Failed to allocate memory for texture");
        return -1;
    }
    // Capacity going in, bytes written coming out. If the data is longer than the header says,
    // uncompress fails and nothing is returned.
    uLongf produced = expected;
    const int err = uncompress(inflated.get(), &produced, header + kCCZHeaderSize,
                               uLong(len - kCCZHeaderSize));
    if (err != Z_OK) {
        log("CCZ: Failed to uncompress data");
        return -1;
    }
    // The bytes actually produced: a header that overstates the length must not expose the
    // uninitialised rest of the buffer.
    *out = inflated.release();
    return int(produced);
}

void ZipUtils::decodeEncodedPvr(unsigned int* data, int64_t len) {
    {
        static std::mutex keyMutex;
        // Two threads may load files at once; the lock lets one derive the stream while the other
        // waits. Afterwards the stream is only read, so the XOR below needs no lock.
        std::lock_guard<std::mutex> lock(keyMutex);
        if (!s_bEncryptionKeyIsValid) {
            // Enciphering a block of zeros makes the key stream depend on the key parts alone.
            std::fill(std::begin(s_uEncryptionKey), std::end(s_uEncryptionKey), 0u);
            const uint32_t key[4] = {s_uEncryptedPvrKeyParts[0], s_uEncryptedPvrKeyParts[1],
                                     s_uEncryptedPvrKeyParts[2], s_uEncryptedPvrKeyParts[3]};
            xxteaEncipher(s_uEncryptionKey, kKeyStreamWords, key);
            s_bEncryptionKeyIsValid = true;
        }
    }
    int keyIndex = 0;
    auto nextKeyWord = [&keyIndex] {
        const unsigned int word = s_uEncryptionKey[keyIndex];
        // Starts over after word 1023, which happens once the data runs past 33280 words.
        keyIndex = (keyIndex + 1) % kKeyStreamWords;
        return word;
    };
    int64_t i = 0;
    for (; i < len && i < kFullyScrambledWords; ++i) {
        data[i] ^= nextKeyWord();
    }
    // Key words are used up one after another, not skipped along with the data. With 1000 words,
    // data words 512, 576 and so on up to 960 take key words 512 to 519.
    for (; i < len; i += kScrambleDistance) {
        data[i] ^= nextKeyWord();
    }
}

unsigned int ZipUtils::checksumPvr(const unsigned int* data, int64_t len) {
    unsigned int cs = 0;
    // Shorter data is summed in full, and a length of 0 gives 0.
    const int64_t n = std::min<int64_t>(len, kChecksumWords);
    for (int64_t i = 0; i < n; ++i) {
        cs ^= data[i];
    }
    return cs;
}

} // namespace velamo
