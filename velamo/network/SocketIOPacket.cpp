/*
 * Translates between Socket.IO wire text and packets, handshakes and frames, for protocol 0.9 and
 * 1.x. Outgoing packets come from createPacketWithType, which picks the class for the version;
 * toString then joins type number, endpoint and data, with the separators and name tables set by
 * the constructors. Incoming text goes through parseSocketIOHandshake once and parseSocketIOFrame
 * per message, and both reset their output before handing over to the parser of the version. The
 * parsers cut text at fixed positions instead of reading JSON, so their offsets depend on the
 * exact layout.
 */
#include "velamo/network/SocketIOPacket.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace velamo {
namespace network {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(Writer& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The position is the number sent on the wire, so the order of the name tables must not change. An
// unknown name gives -1.
int positionIn(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// As atoi reads a number, but saturating instead of overflowing.
int readNumber(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The number at the start of `text` from `from` on; 0 when `from` is past the end.
int readNumberAt(const std::string& text, size_t from) { return from <= text.size() ? readNumber(text.c_str() + from) : 0; }

bool parseHandshake09(const std::string& body, SocketIOHandshake* out) {
    out->version = SocketIOPacket::SocketIOVersion::V09x;
    const size_t first = body.find(':');
    if (first == std::string::npos) {
        return true;
    }
    // "abc:15:25:websocket" gives the session id "abc", heartbeat 15 and time-out 25; each number
    // ends at the next colon. A body without a colon is accepted too and leaves these fields at
    // their defaults.
    out->sid = body.substr(0, first);
    out->heartbeat = readNumberAt(body, first + 1);
    const size_t second = body.find(':', first + 1);
    if (second != std::string::npos) {
        out->timeout = readNumberAt(body, second + 1);
    }
    return true;
}

// The values are taken by position: session id, (skipped), ping interval, ping time-out.
bool parseHandshake10x(const std::string& body, SocketIOHandshake* out) {
    out->version = SocketIOPacket::SocketIOVersion::V10x;
    const size_t open = body.find('{');
    if (open == std::string::npos) {
        return false;
    }
    // Whatever the polling transport puts in front of the object is dropped.
    std::string t = body.substr(open);
    size_t c = t.find(':');
    size_t m = t.find(',');
    // The distance of 3 leaves room for both quotes, so the length below cannot wrap.
    if (c == std::string::npos || m == std::string::npos || m < c + 3) {
        return false;
    }
    // In {"sid":"abc",... the colon is at 6 and the comma at 12, so 12 - 6 - 3 = 3 characters are
    // taken from position 8: abc.
    out->sid = t.substr(c + 2, m - c - 3);
    t.erase(0, m + 1);
    m = t.find(',');
    if (m == std::string::npos) {
        return false;
    }
    t.erase(0, m + 1);
    c = t.find(':');
    m = t.find(',');
    if (c == std::string::npos || m == std::string::npos) {
        return false;
    }
    // 1.x sends milliseconds while the fields hold seconds: 25000 becomes 25.
    out->heartbeat = readNumberAt(t, c + 1) / 1000;
    t.erase(0, m + 1);
    c = t.find(':');
    if (c == std::string::npos || t.find('}') == std::string::npos) {
        return false;
    }
    out->timeout = readNumberAt(t, c + 1) / 1000;
    return true;
}

// "{"name":"ev","args":[...]}": the bare name and the text inside the argument array. An event
// without arguments has no "args" (and no ","): its name, and empty data.
bool readEvent09(SocketIOFrame* frame) {
    std::string& data = frame->data;
    const size_t c = data.find(':');
    const size_t m = data.find(',');
    if (c == std::string::npos || (m != std::string::npos && m < c)) {
        return true; // not the event object: no name, the data as it came
    }
    if (m == std::string::npos) {
        const size_t close = data.rfind('"');
        if (close == std::string::npos || close < c + 2) {
            return false;
        }
        frame->eventName = data.substr(c + 2, close - c - 2);
        data.clear();
        return true;
    }
    // Keeps both cuts below inside the text. An empty argument array just passes, as its start
    // then equals size - 2, and gives empty data.
    if (m < c + 3 || m + 9 > data.size() || data.size() < 2 || m + 9 > data.size() - 2) {
        return false;
    }
    // In {"name":"ev","args":["x"]} the colon is at 7 and the comma at 12, so the name is the 2
    // characters from 9. The 9 skips the comma and "args":[ to reach position 21, and the last two
    // characters, ] and }, are left off: the data is "x" with its quotes.
    frame->eventName = data.substr(c + 2, m - c - 3);
    data = data.substr(m + 9, data.size() - 2 - (m + 9));
    return true;
}

bool parseFrame09(const std::string& text, SocketIOFrame* frame) {
    std::string body = text.substr(1);
    // Drops the rest of the type field and the id field. "3::/chat:hi" becomes "/chat:hi", which
    // splits into endpoint "/chat" and data "hi"; without a further colon the same text serves as
    // both.
    for (int i = 0; i < 2; ++i) {
        const size_t colon = body.find(':');
        if (colon != std::string::npos) {
            body.erase(0, colon + 1);
        }
    }
    const size_t colon = body.find(':');
    if (colon != std::string::npos) {
        frame->endpoint = body.substr(0, colon);
        frame->data = body.substr(colon + 1);
    } else {
        frame->endpoint = body;
        frame->data = body;
    }
    if (frame->endpoint.empty()) {
        frame->endpoint = "/";
    }
    return frame->type != 5 || readEvent09(frame);
}

// `["ev",args...]` after an optional ack id: the name, and the arguments' text without the "]".
bool readEvent10x(SocketIOFrame* frame) {
    std::string& data = frame->data;
    size_t start = 0;
    while (start < data.size() && std::isdigit(static_cast<unsigned char>(data[start])) != 0) {
        ++start;
    }
    // start may equal the size here, which compare allows; the text is then empty and does not
    // match.
    if (data.compare(start, 2, "[\"") != 0) {
        return false;
    }
    const size_t close = data.find('"', start + 2);
    if (close == std::string::npos || close + 1 >= data.size()) {
        return false;
    }
    frame->eventName = data.substr(start + 2, close - start - 2);
    const std::string rest = data.substr(close + 1);
    // For 12["ev","x"] the rest is ,"x"] and loses its first and last character. For ["ev"] the
    // rest is only ], which gives empty data.
    data = rest.size() >= 2 && rest[0] == ',' ? rest.substr(1, rest.size() - 2) : std::string();
    return true;
}

bool parseSocketPacket10x(const std::string& body, SocketIOFrame* frame) {
    if (body.empty()) {
        return false;
    }
    frame->socketType = body[0] - '0';
    frame->endpoint = "/";
    if (body.size() > 1 && body[1] == '/') {
        // 2/chat,["ev"] yields the endpoint "/chat" and, after the cuts below, the data ["ev"].
        // Without a comma the whole remainder is the endpoint and the data is empty.
        const size_t comma = body.find(',', 1);
        frame->endpoint = body.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
    }
    frame->data = body.substr(1);
    if (frame->endpoint != "/") {
        frame->data.erase(0, frame->endpoint.size());
        if (!frame->data.empty()) {
            frame->data.erase(0, 1);
        }
    }
    return frame->socketType != 2 || readEvent10x(frame);
}

bool parseFrame10x(const std::string& text, SocketIOFrame* frame) {
    const std::string body = text.substr(1);
    switch (frame->type) {
    // A ping is answered by a pong with the same content, so "2probe" gets "3probe".
    case 2: frame->reply = "3" + body; return true;
    case 3:
        if (body == "probe") {
            frame->reply = "5";
        }
        return true;
    case 4: return parseSocketPacket10x(body, frame);
    default: return true;
    }
}

} // namespace

SocketIOPacket::SocketIOPacket()
    : _separator(":"),
      _typeNames{"disconnect", "connect", "heartbeat", "message", "json", "event", "ack", "error", "noop"} {}

// The caller owns the returned packet and has to delete it.
SocketIOPacket* SocketIOPacket::createPacketWithType(const std::string& type, SocketIOVersion version) {
    SocketIOPacket* packet = version == SocketIOVersion::V09x ? new SocketIOPacket() : new SocketIOPacketV10x();
    packet->initWithType(type);
    return packet;
}

int SocketIOPacket::typeAsNumber() const { return positionIn(_typeNames, _type); }

std::string SocketIOPacket::stringify() const {
    if (_type == "message") {
        // A 0.9 message is its first argument as plain text, without JSON around it.
        return _args.empty() ? std::string() : _args.front();
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("name");
    writeString(writer, _eventName);
    writer.Key("args");
    writer.StartArray();
    for (const std::string& arg : _args) {
        // Arguments are written as JSON strings, so one that holds JSON itself arrives quoted and
        // escaped.
        writeString(writer, arg);
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SocketIOPacket::toString() const {
    std::string out = std::to_string(typeAsNumber());
    // In 0.9 the separators are colons: message "hi" on "/" gives "3:::hi". In 1.x they are empty
    // and vanish, and event "ev" with "x" on "/chat" gives 42/chat,["ev","x"].
    out += _separator;
    out += _separator;
    if (_endpoint != "/" && !_endpoint.empty() && _type != "ack" && _type != "heartbeat" && _type != "disconnect") {
        out += _endpoint + _endpointSeparator;
    }
    out += _separator;
    if (!_args.empty()) {
        out += stringify();
    }
    return out;
}

SocketIOPacketV10x::SocketIOPacketV10x()
    : _socketTypeNames{"connect", "disconnect", "event", "ack", "error", "binarevent", "binaryack"} {
    _separator = "";
    _endpointSeparator = ",";
    _typeNames = {"disconnected", "connected", "heartbeat", "pong", "message", "upgrade", "noop"};
}

int SocketIOPacketV10x::typeAsNumber() const {
    const int socketType = positionIn(_socketTypeNames, _type);
    // The Socket.IO names are searched first and carry the 4 of the enclosing message packet:
    // "event" is 42 and "connect" 40. "heartbeat" is only in the outer table and stays 2.
    return socketType >= 0 ? 40 + socketType : positionIn(_typeNames, _type);
}

std::string SocketIOPacketV10x::stringify() const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartArray();
    writeString(writer, _eventName);
    for (const std::string& arg : _args) {
        writeString(writer, arg);
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool parseSocketIOHandshake(const std::string& body, SocketIOHandshake* out) {
    *out = SocketIOHandshake();
    // A closing brace marks the JSON body of 1.x; anything else is read as the colon form of 0.9.
    return body.find('}') != std::string::npos ? parseHandshake10x(body, out) : parseHandshake09(body, out);
}

bool parseSocketIOFrame(SocketIOPacket::SocketIOVersion version, const char* bytes, size_t len, SocketIOFrame* out) {
    *out = SocketIOFrame();
    // Reading stops at the first zero byte or at len, whichever comes first, and null bytes count
    // as empty text.
    const std::string text(bytes, bytes == nullptr ? 0 : strnlen(bytes, len));
    if (text.empty()) {
        return false;
    }
    out->type = std::isdigit(static_cast<unsigned char>(text[0])) != 0 ? text[0] - '0' : 0;
    return version == SocketIOPacket::SocketIOVersion::V09x ? parseFrame09(text, out) : parseFrame10x(text, out);
}

} // namespace network
} // namespace velamo
