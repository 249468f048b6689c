// Decodes arbitrary input, and checks that padded and unpadded base64 of the input, wrapped
// like mail, decodes back to the input (unpadded: its whole three-byte groups).
#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes form 24 bits, read as four 6-bit digits from the top: 00 10 83 gives 0, 1, 2, 3,
// which is "ABCD". Without `pad` the last one or two bytes are dropped, not written as a short
// group.
std::string encode(const uint8_t* data, size_t size, bool pad) {
    std::string out;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            out += kAlphabet[(v >> shift) & 0x3F];
        }
    }
    const size_t rest = size - i;
    // One leftover byte gives two digits and "==", so 0x41 becomes "QQ=="; two give three digits
    // and "=".
    if (rest > 0 && pad) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out += kAlphabet[(v >> 18) & 0x3F];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

// The last line gets a line break too, and empty text stays empty. `width` must not be 0, or the
// loop would never advance.
std::string wrap(const std::string& text, size_t width) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += width) {
        out += text.substr(i, width);
        out += "\r\n";
    }
    return out;
}

int decode(const std::string& text, unsigned char** out) {
    return velamo::base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<unsigned int>(text.size()), out);
}

// Even an empty result must come with a non-null buffer, which is freed here.
void expectDecodesTo(const std::string& text, const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    const int length = decode(text, &out);
    if (out == nullptr || length != static_cast<int>(size) || (size > 0 && std::memcmp(out, data, size) != 0)) {
        std::abort();
    }
    std::free(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    const int length = velamo::base64Decode(data, static_cast<unsigned int>(size), &out);
    // The bound is three bytes per whole group of four characters plus one: 10 characters allow 7.
    // A null buffer is accepted only with length 0.
    if (length < 0 || (length > 0 && out == nullptr) || static_cast<size_t>(length) > size / 4 * 3 + 1) {
        std::abort();
    }
    std::free(out);

    expectDecodesTo(encode(data, size, true), data, size);
    expectDecodesTo(wrap(encode(data, size, true), 76), data, size);
    // With 5 input bytes, only the first 3 are expected back.
    expectDecodesTo(encode(data, size, false), data, size / 3 * 3);
    return 0;
}
