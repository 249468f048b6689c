// The WebSocket transport's frame codec and handshake helpers, on byte strings.

#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/SHA1.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/base64.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/inspector_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using node::inspector::decode_frame_hybi17;
using node::inspector::encode_frame_hybi17;
using node::inspector::FrameDecodeResult;

// A client frame: first byte, payload, masked with a fixed key.
std::vector<char> clientFrame(unsigned char first, const std::string& payload, bool masked = true) {
    std::vector<char> frame{static_cast<char>(first)};
    const unsigned char maskBit = masked ? 0x80 : 0;
    // Up to 125 the length sits in the second byte beside the mask bit. The marker 126 announces
    // two more length bytes and 127 eight, high byte first: 200 becomes 126, 0x00, 0xC8.
    if (payload.size() <= 125) {
        frame.push_back(static_cast<char>(maskBit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(static_cast<char>(maskBit | 126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(maskBit | 127));
        // Writes eight bytes from the top down; 70000 is 0x11170 and ends in 01 11 70 after five
        // zero bytes.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF));
        }
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) {
        frame.insert(frame.end(), key, key + 4);
    }
    for (size_t i = 0; i < payload.size(); ++i) {
        // XOR with the repeating four-byte key, which the decoder undoes by the same step: the h
        // of hello, 0x68, goes out as 0x68 ^ 0x12 = 0x7A.
        frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
    }
    return frame;
}

// One row of the table below. The payload is compared only for frame_ok and frame_close, and the
// name becomes part of the test's name, so it must be unique and made of letters and digits.
struct DecodeCase {
    const char* name;
    std::vector<char> bytes;
    FrameDecodeResult result;
    std::string payload;
};

// GoogleTest finds this by argument lookup; without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class FrameDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecoding, ClassifiesTheFrameAndUnmasksItsPayload) {
    const DecodeCase& c = GetParam();
    // Starts at -1 so that the zero expected for rejected frames has to be written by the decoder.
    int consumed = -1;
    std::vector<char> output;
    bool compressed = false;
    EXPECT_EQ(decode_frame_hybi17(c.bytes, true, &consumed, &output, &compressed), c.result);
    if (c.result == node::inspector::frame_ok || c.result == node::inspector::frame_close) {
        EXPECT_EQ(consumed, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(output.begin(), output.end()), c.payload);
    } else {
        EXPECT_EQ(consumed, 0);
    }
}

// Adds the first byte of a following frame, which the decoder must leave in the buffer.
std::vector<char> withTrailing(std::vector<char> frame) {
    frame.push_back('\x81');
    return frame;
}

// Builds only the ten header bytes, with no key or payload behind them, so an excessive length has
// to be refused from the header alone instead of being waited for.
std::vector<char> announcedLength(uint64_t length) {
    std::vector<char> header{'\x81', static_cast<char>(0x80 | 127)};
    for (int shift = 56; shift >= 0; shift -= 8) {
        header.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return header;
}

// In the first byte the top bit is FIN, the next three are reserved and the low four are the
// opcode. So 0x81 is a complete text frame, 0x88 a close, 0x89 a ping, 0x82 binary, 0x80 a
// continuation, 0x01 text without FIN and 0xA1 text with RSV2. The all-ones length would wrap
// around if a header size were added to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecoding,
    ::testing::Values(DecodeCase{"MaskedText", clientFrame(0x81, "hello"), node::inspector::frame_ok, "hello"},
                      DecodeCase{"EmptyText", clientFrame(0x81, ""), node::inspector::frame_ok, ""},
                      DecodeCase{"Close", clientFrame(0x88, ""), node::inspector::frame_close, ""},
                      DecodeCase{"Length126Form", clientFrame(0x81, std::string(200, 'a')),
                                 node::inspector::frame_ok, std::string(200, 'a')},
                      DecodeCase{"Length127Form", clientFrame(0x81, std::string(70000, 'b')),
                                 node::inspector::frame_ok, std::string(70000, 'b')},
                      DecodeCase{"Unmasked", clientFrame(0x81, "x", false), node::inspector::frame_error, ""},
                      DecodeCase{"Ping", clientFrame(0x89, "x"), node::inspector::frame_error, ""},
                      DecodeCase{"Binary", clientFrame(0x82, "x"), node::inspector::frame_error, ""},
                      DecodeCase{"Continuation", clientFrame(0x80, "x"), node::inspector::frame_error, ""},
                      DecodeCase{"FinClear", clientFrame(0x01, "x"), node::inspector::frame_error, ""},
                      DecodeCase{"Rsv2", clientFrame(0xA1, "x"), node::inspector::frame_error, ""},
                      DecodeCase{"OversizedHeaderAlone", announcedLength(node::inspector::kMaxFramePayload + 1),
                                 node::inspector::frame_error, ""},
                      DecodeCase{"HugeLength", announcedLength(0xFFFFFFFFFFFFFFFFull), node::inspector::frame_error,
                                 ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(FrameDecodingEdges, EveryPrefixOfAFrameIsIncompleteAndBytesBehindItAreLeft) {
    // A payload of 300 takes the two-byte length form: 2 + 2 + 4 key bytes + 300 = 308. The
    // prefixes therefore end inside the length, the key and the payload in turn, and the first one
    // is an empty buffer.
    const std::vector<char> frame = clientFrame(0x81, std::string(300, 'z'));
    for (size_t length = 0; length < frame.size(); ++length) {
        const std::vector<char> prefix(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
        int consumed = -1;
        std::vector<char> output;
        bool compressed = false;
        ASSERT_EQ(decode_frame_hybi17(prefix, true, &consumed, &output, &compressed), node::inspector::frame_incomplete)
            << "prefix of " << length << " bytes";
    }
    int consumed = 0;
    std::vector<char> output;
    bool compressed = false;
    EXPECT_EQ(decode_frame_hybi17(withTrailing(frame), true, &consumed, &output, &compressed),
              node::inspector::frame_ok);
    // The buffer holds 309 bytes, but only the 308 of the first frame may be reported as consumed.
    EXPECT_EQ(consumed, static_cast<int>(frame.size()));
}

TEST(FrameDecodingEdges, Rsv1IsReportedAsCompressed) {
    int consumed = 0;
    std::vector<char> output;
    bool compressed = false;
    // 0xC1 is 0x81 with the RSV1 bit, 0x40, added. The return value is left unchecked; this test
    // is only about the flag.
    decode_frame_hybi17(clientFrame(0xC1, "x"), true, &consumed, &output, &compressed);
    EXPECT_TRUE(compressed);
}

TEST(FrameEncoding, UsesTheShortestLengthForm) {
    // Lengths on both sides of each switch: 126 is 0x007E, 65535 still fits two bytes, and 65536
    // needs the eight-byte form. The second byte has no mask bit, as frames from a server go out
    // unmasked.
    const struct {
        size_t length;
        std::vector<unsigned char> header;
    } cases[] = {{125, {0x81, 125}},
                 {126, {0x81, 126, 0x00, 0x7E}},
                 {65535, {0x81, 126, 0xFF, 0xFF}},
                 {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}}};
    for (const auto& c : cases) {
        const std::string payload(c.length, 'p');
        const std::vector<char> frame = encode_frame_hybi17(payload.data(), payload.size());
        // Stops the test on a short frame, because the header comparison below steps header.size()
        // bytes into it.
        ASSERT_EQ(frame.size(), c.header.size() + c.length);
        EXPECT_EQ(std::vector<unsigned char>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.header.size())),
                  c.header)
            << c.length;
    }
}

std::string sha1Hex(const std::string& text) {
    se::SHA1Sum sum;
    sum.update(text.data(), static_cast<unsigned>(text.size()));
    unsigned char digest[20];
    sum.finish(digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        // High half first, so the byte 0xDA becomes da.
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

TEST(HandshakeHashing, Sha1MatchesTheStandardVectors) {
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length,
    // so a second block is needed. The million bytes below fill exactly 15625 blocks, and the
    // padding gets one of its own.
    EXPECT_EQ(sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(HandshakeHashing, AcceptValueOfTheRfcExampleKey) {
    // The handshake joins the client's key and the protocol's fixed GUID as text, hashes them and
    // encodes the raw digest, not its hex form.
    const std::string key = std::string("dGhlIHNhbXBsZSBub25jZQ==") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    se::SHA1Sum sum;
    sum.update(key.data(), static_cast<unsigned>(key.size()));
    unsigned char digest[20];
    sum.finish(digest);
    // Twenty bytes make seven groups of four characters, 28 in all. There is no room for a
    // terminator, so the string below is built from the returned length.
    char accept[28];
    const size_t length = node::base64_encode(reinterpret_cast<char*>(digest), sizeof(digest), accept, sizeof(accept));
    EXPECT_EQ(std::string(accept, length), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(HandshakeHashing, Base64PadsEveryTailLength) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
    for (const auto& c : cases) {
        char out[16];
        const size_t n = node::base64_encode(c.in, std::strlen(c.in), out, sizeof(out));
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
        // The size helper must agree with what was written, padding included: five bytes give 8,
        // and none give 0.
        EXPECT_EQ(n, node::base64_encoded_size(std::strlen(c.in)));
    }
}

} // namespace
