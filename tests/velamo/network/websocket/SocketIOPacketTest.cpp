/*
 * Checks how Socket.IO text is written and read in both protocol versions, on plain strings and
 * without a connection. Outgoing packets are built and serialised through one helper and compared
 * with the exact text. Incoming handshakes and frames come from two tables, where a row gives the
 * input, whether it can be read and the values to expect. The version is handed to the frame
 * parser but is a result of the handshake parser, which works it out from the body.
 */
#include "velamo/network/SocketIOPacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using velamo::network::parseSocketIOFrame;
using velamo::network::parseSocketIOHandshake;
using velamo::network::SocketIOFrame;
using velamo::network::SocketIOHandshake;
using velamo::network::SocketIOPacket;
using Version = SocketIOPacket::SocketIOVersion;

// A null arg means addData is not called at all, which is not the same as passing an empty string.
// The factory returns a raw pointer, so the unique_ptr frees the packet once its text has been
// made.
std::string packetText(Version version, const std::string& type, const std::string& endpoint,
                       const std::string& event = "", const char* arg = nullptr) {
    std::unique_ptr<SocketIOPacket> packet(SocketIOPacket::createPacketWithType(type, version));
    packet->setEndpoint(endpoint);
    packet->setEvent(event);
    if (arg != nullptr) {
        packet->addData(arg);
    }
    return packet->toString();
}

// In V10x the text is a type digit, a second digit for messages, the endpoint with a comma, then a
// JSON array: 4, 2, "/chat," and ["ev","x"] give 42/chat,["ev","x"]. The endpoint "/" is left out
// there, giving 42["ev","x"]. V09x keeps its colons even when the fields between them are empty,
// as in 2:::.
TEST(SocketIOPacket, WritesEveryTextTheClientSends) {
    EXPECT_EQ(packetText(Version::V09x, "heartbeat", ""), "2:::");
    EXPECT_EQ(packetText(Version::V10x, "heartbeat", ""), "2");
    EXPECT_EQ(packetText(Version::V09x, "connect", "/chat"), "1::/chat:");
    EXPECT_EQ(packetText(Version::V10x, "connect", "/chat"), "40/chat,");
    EXPECT_EQ(packetText(Version::V09x, "message", "", "", "hi"), "3:::hi");
    EXPECT_EQ(packetText(Version::V09x, "message", "/chat", "", "hi"), "3::/chat:hi");
    EXPECT_EQ(packetText(Version::V09x, "event", "", "ev", "x"), "5:::{\"name\":\"ev\",\"args\":[\"x\"]}");
    EXPECT_EQ(packetText(Version::V10x, "event", "/chat", "ev", "x"), "42/chat,[\"ev\",\"x\"]");
    EXPECT_EQ(packetText(Version::V10x, "event", "/", "ev", "x"), "42[\"ev\",\"x\"]");
    // An argument holding JSON text travels as an escaped string.
    EXPECT_EQ(packetText(Version::V09x, "event", "", "ev", "{\"a\":1}"),
              "5:::{\"name\":\"ev\",\"args\":[\"{\\\"a\\\":1}\"]}");
}

// The fields after readable count only when it is true; in the other rows they are fillers.
struct HandshakeCase {
    const char* name;
    std::string body;
    bool readable;
    Version version;
    std::string sid;
    // Whole seconds. V10x bodies carry milliseconds, so 25000 is expected as 25, while the V09x
    // numbers 15 and 10 are taken as they stand.
    int heartbeat, timeout;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class SocketIOHandshakeRead : public ::testing::TestWithParam<HandshakeCase> {};

// Keys are not looked up by name: two rows call the upgrades list "u" or leave it empty, and the
// numbers after it are still found.
TEST_P(SocketIOHandshakeRead, TakesTheValuesByPosition) {
    const HandshakeCase& c = GetParam();
    SocketIOHandshake h;
    ASSERT_EQ(parseSocketIOHandshake(c.body, &h), c.readable);
    if (c.readable) {
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.sid, c.sid);
        EXPECT_EQ(h.heartbeat, c.heartbeat);
        EXPECT_EQ(h.timeout, c.timeout);
    }
}

// The huge interval saturates at the int maximum before the division: 2147483647 / 1000 gives
// 2147483. Division rounds down, so 1999 becomes 1 and 999 becomes 0. Text before the opening
// brace, such as "97:0", is skipped, and a body with no colon and no braces still reads as V09x
// with an empty sid.
const HandshakeCase kHandshakes[] = {
    {"V09Fields", "abc:15:10:websocket", true, Version::V09x, "abc", 15, 10},
    {"V09NoColon", "abc", true, Version::V09x, "", 0, 0},
    {"V10WithPrefix",
     "97:0{\"sid\":\"abc\",\"upgrades\":[\"websocket\"],\"pingInterval\":25000,\"pingTimeout\":60000}", true,
     Version::V10x, "abc", 25, 60},
    {"V10MillisecondsRoundDown", "{\"sid\":\"s\",\"upgrades\":[],\"pingInterval\":1999,\"pingTimeout\":999}", true,
     Version::V10x, "s", 1, 0},
    {"V10HugeNumberSaturates", "{\"sid\":\"s\",\"u\":[],\"pingInterval\":99999999999999,\"pingTimeout\":1}", true,
     Version::V10x, "s", 2147483, 0},
    {"CloseBraceWithoutOpen", "abc}", false, Version::V10x, "", 0, 0},
    {"V10CutShort", "{\"sid\":\"abc\"}", false, Version::V10x, "", 0, 0},
};
// The name field becomes part of the test's name, so it must be unique within its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SocketIOHandshakeRead, ::testing::ValuesIn(kHandshakes),
                         [](const ::testing::TestParamInfo<HandshakeCase>& i) { return std::string(i.param.name); });

struct FrameCase {
    const char* name;
    Version version;
    std::string text;
    bool readable;
    // socketType is the second digit of a V10x message, or -1 where the frame has none.
    int type, socketType;
    // For events, data is the raw argument text without the enclosing brackets, quotes included.
    // reply is what the client should answer, empty when nothing is due.
    std::string endpoint, data, eventName, reply;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SocketIOFrameRead : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SocketIOFrameRead, TakesTheFrameApart) {
    const FrameCase& c = GetParam();
    SocketIOFrame f;
    // Pointer and length are passed separately, so a zero byte inside the text reaches the parser
    // instead of ending the input early.
    ASSERT_EQ(parseSocketIOFrame(c.version, c.text.data(), c.text.size(), &f), c.readable);
    if (c.readable) {
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.socketType, c.socketType);
        EXPECT_EQ(f.endpoint, c.endpoint);
        EXPECT_EQ(f.data, c.data);
        EXPECT_EQ(f.eventName, c.eventName);
        EXPECT_EQ(f.reply, c.reply);
    }
}

// In 4212["asked","x"] the 4 is the type, the 2 the socketType and the 12 an ack id that is
// dropped, leaving "asked" as the name and "x" as the data. A 2probe asks for 3probe back, and
// 3probe asks for 5, but a bare 3 asks for nothing. The zero-byte row gives its length of 9
// because a string built from the literal alone would end after "ab".
const FrameCase kFrames[] = {
    {"V09Connect", Version::V09x, "1::", true, 1, -1, "/", "", "", ""},
    {"V09ConnectEndpoint", Version::V09x, "1::/chat", true, 1, -1, "/chat", "/chat", "", ""},
    {"V09MessageWithId", Version::V09x, "3:1:/chat:hello", true, 3, -1, "/chat", "hello", "", ""},
    {"V09NonDigitType", Version::V09x, "x::", true, 0, -1, "/", "", "", ""},
    {"V09Event", Version::V09x, "5:::{\"name\":\"ev\",\"args\":[\"a\",1]}", true, 5, -1, "/", "\"a\",1", "ev", ""},
    // A real 0.9 server sends an event without arguments with no "args" at all.
    {"V09EventWithoutArguments", Version::V09x, "5:::{\"name\":\"x\"}", true, 5, -1, "/", "", "x", ""},
    {"V09EventCutShort", Version::V09x, "5:::{\"n\":,}", false, 0, -1, "", "", "", ""},
    {"V09StopsAtZero", Version::V09x, std::string("3:::ab\0cd", 9), true, 3, -1, "/", "ab", "", ""},
    {"Empty", Version::V09x, "", false, 0, -1, "", "", "", ""},
    {"V10Ping", Version::V10x, "2probe", true, 2, -1, "", "", "", "3probe"},
    {"V10PongProbe", Version::V10x, "3probe", true, 3, -1, "", "", "", "5"},
    {"V10PongEmpty", Version::V10x, "3", true, 3, -1, "", "", "", ""},
    {"V10Connect", Version::V10x, "40/chat", true, 4, 0, "/chat", "", "", ""},
    {"V10ConnectDefault", Version::V10x, "40", true, 4, 0, "/", "", "", ""},
    {"V10EventEndpoint", Version::V10x, "42/chat,[\"ev\",\"x\"]", true, 4, 2, "/chat", "\"x\"", "ev", ""},
    {"V10EventWithoutArguments", Version::V10x, "42[\"ev\"]", true, 4, 2, "/", "", "ev", ""},
    // An event the server wants acknowledged carries the ack id before its array.
    {"V10EventWithAckId", Version::V10x, "4212[\"asked\",\"x\"]", true, 4, 2, "/", "\"x\"", "asked", ""},
    {"V10EventWithAckIdOnEndpoint", Version::V10x, "42/chat,7[\"asked\"]", true, 4, 2, "/chat", "", "asked", ""},
    {"V10EventNotAnArray", Version::V10x, "42{}", false, 0, -1, "", "", "", ""},
    {"V10EventUnterminatedName", Version::V10x, "42[\"ev", false, 0, -1, "", "", "", ""},
    {"V10MessageWithoutBody", Version::V10x, "4", false, 0, -1, "", "", "", ""},
    {"V10Disconnect", Version::V10x, "41/chat", true, 4, 1, "/chat", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, SocketIOFrameRead, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

} // namespace
