/*
 * Decodes base64 text into bytes with two lookup tables that are built at compile time and then
 * only read. base64Decode allocates the block and passes it to _base64Decode, which does the
 * decoding and reports the length and the errors. On an error the block is freed before returning,
 * so the caller receives either a finished block or null.
 */
#include "base/base64.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace velamo {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kAlphabetSize = 64;
static_assert(sizeof(alphabet) == kAlphabetSize + 1, "64 characters");

// Built once at compile time: tables shared by every call must not be written while
// another thread decodes.
struct DecodeTables {
    // Needed beside decoder, whose 0 stands both for 'A' and for bytes outside the alphabet.
    std::array<bool, 256> inalphabet{};
    std::array<unsigned char, 256> decoder{};
};

constexpr DecodeTables makeDecodeTables() {
    DecodeTables tables;
    for (int i = 0; i < kAlphabetSize; ++i) {
        const auto c = static_cast<unsigned char>(alphabet[i]);
        tables.inalphabet[c] = true;
        tables.decoder[c] = static_cast<unsigned char>(i);
    }
    return tables;
}

constexpr DecodeTables kTables = makeDecodeTables();

} // namespace

int _base64Decode(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                  unsigned int* outputLength) {
    unsigned int bits = 0;
    int charCount = 0;
    unsigned int written = 0;
    bool padded = false;

    for (unsigned int i = 0; i < inputLength; ++i) {
        const unsigned char c = input[i];
        if (c == '=') {
            padded = true;
            break;
        }
        if (!kTables.inalphabet[c]) {
            continue;
        }
        // Each character adds 6 bits below the earlier ones. "TWFu" gives 19, 22, 5 and 46, which
        // add up to 0x4D616E, the bytes 77, 97 and 110.
        bits += kTables.decoder[c];
        if (++charCount == 4) {
            output[written++] = static_cast<unsigned char>(bits >> 16);
            output[written++] = static_cast<unsigned char>(bits >> 8);
            output[written++] = static_cast<unsigned char>(bits);
            bits = 0;
            charCount = 0;
        } else {
            bits <<= 6;
        }
    }

    int errors = 0;
    if (padded) {
        switch (charCount) {
        case 1:
            std::fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
            errors = 1;
            break;
        case 2:
            // The loop has already shifted for a third character, so the 12 bits read sit 6 places
            // up and the first byte starts at bit 10: "TQ==" leaves 78848, and 78848 >> 10 is 77.
            output[written++] = static_cast<unsigned char>(bits >> 10);
            break;
        case 3:
            output[written++] = static_cast<unsigned char>(bits >> 16);
            output[written++] = static_cast<unsigned char>(bits >> 8);
            break;
        default:
            break;
        }
    }
    *outputLength = written;
    return errors;
}

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out) {
    *out = nullptr;
    // The extra byte covers a short padded ending: "TQ=" has length 3, so the division gives 0,
    // yet one byte is written.
    const unsigned int room = (inLength / 4) * 3 + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(room));
    if (block == nullptr) {
        return 0;
    }
    unsigned int written = 0;
    // A count beyond INT_MAX cannot be returned; refusing it keeps the block from leaking.
    if (_base64Decode(in, inLength, block, &written) != 0 || written > static_cast<unsigned int>(INT_MAX)) {
        std::free(block);
        return 0;
    }
    *out = block;
    return static_cast<int>(written);
}

} // namespace velamo
