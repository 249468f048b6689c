/*
 * Takes an accepted TCP connection through its HTTP phase into WebSocket text messaging, and
 * closes it in order. Bytes land in the socket's buffer; DataReceivedCb feeds them to the HTTP
 * parser, whose callbacks collect the path and headers and ask the owner about the finished
 * request. After an upgrade, reading stops until inspector_read_start installs WebSocketsDataCb,
 * which cuts frames off the buffer and hands messages to the owner's callbacks. Both phases share
 * one uv_tcp_t, and its data pointer leads each libuv callback back to the socket. An orderly
 * close waits for our close frame to be written and the peer's to arrive.
 */
#include "inspector_socket.h"

#include "SHA1.h"
#include "base64.h"
#include "util.h"

#include "ConvertUTF/ConvertUTF.h"

#include <algorithm>
#include <cstring>

namespace node {
namespace inspector {

namespace {

// Final bit plus opcode 8, then a zero length: the same layout decode_frame_hybi17 reads, unmasked
// because it goes from server to client.
const char CLOSE_FRAME[] = {'\x88', '\x00'};
// RFC 6455 7.4.1: a text message that is not UTF-8.
constexpr uint16_t kCloseInvalidPayload = 1007;
const char kAcceptKeyGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char kWebSocketKeyHeader[] = "Sec-WebSocket-Key";
// Base64 turns each started group of 3 bytes into 4 characters: a 20-byte SHA-1 hash makes 7
// groups, so 28 characters, with no room for a terminator.
constexpr size_t kAcceptKeyLength = 28;

const char kBadRequest[] = "HTTP/1.0 400 Bad Request\r\n"
                           "Content-Type: text/html; charset=UTF-8\r\n\r\n"
                           "WebSockets request was expected\r\n";

// One write in flight. It owns a copy of the bytes, because uv_write needs them until its callback
// runs, while callers pass stack arrays and temporary strings.
struct WriteRequest {
    WriteRequest(InspectorSocket* inspector, const char* data, size_t size)
        : inspector(inspector), storage(data, data + size), buf(uv_buf_init(storage.data(), storage.size())) {}

    InspectorSocket* const inspector;
    // Must stay declared before buf: members are initialised in declaration order, and buf points
    // into this vector.
    std::vector<char> storage;
    uv_write_t req;
    uv_buf_t buf;
};

uv_stream_t* Stream(InspectorSocket* inspector) { return reinterpret_cast<uv_stream_t*>(&inspector->tcp); }
uv_handle_t* Handle(InspectorSocket* inspector) { return reinterpret_cast<uv_handle_t*>(&inspector->tcp); }

void DisposeWriteRequest(uv_write_t* req, int) { delete static_cast<WriteRequest*>(req->data); }

// The completion callback takes over the request and has to delete it. When uv_write refuses at
// once, that callback will not run, so the request is deleted here and the caller gets the
// negative code to act on.
int WriteToClient(InspectorSocket* inspector, const char* data, size_t len, uv_write_cb completion = DisposeWriteRequest) {
    auto* wr = new WriteRequest(inspector, data, len);
    wr->req.data = wr;
    const int err = uv_write(&wr->req, Stream(inspector), &wr->buf, 1, completion);
    if (err < 0) {
        delete wr;
    }
    return err;
}

void RemoveFromBeginning(std::vector<char>* buffer, size_t count) {
    count = std::min(count, buffer->size());
    buffer->erase(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(count));
}

void PrepareBuffer(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
    *buf = uv_buf_init(static_cast<char*>(std::malloc(suggested)), static_cast<unsigned>(suggested));
    // With a zero length libuv reports UV_ENOBUFS to the read callback, so a failed allocation
    // arrives there as an ordinary read error.
    if (buf->base == nullptr) {
        buf->len = 0;
    }
}

void ReclaimBuffer(InspectorSocket* inspector, const uv_buf_t* buf, ssize_t nread) {
    if (nread > 0) {
        inspector->buffer.insert(inspector->buffer.end(), buf->base, buf->base + nread);
    }
    // Freed for every result, errors and 0 included: libuv hands the allocated block back even
    // when nothing was read, and a null base is harmless to free.
    std::free(buf->base);
}

// ---- closing ----------------------------------------------------------------------------------

void OnConnectionClosed(uv_handle_t* handle) {
    InspectorSocket* inspector = inspector_from_stream(handle);
    inspector_cb callback = nullptr;
    // The callback is copied out before ws_state is destroyed and called last. Nothing here
    // touches the socket afterwards, so the owner can delete it inside the callback.
    if (inspector->ws_mode && inspector->ws_state != nullptr) {
        callback = inspector->ws_state->close_cb;
    }
    inspector->buffer.clear();
    inspector->ws_state.reset();
    if (callback != nullptr) {
        callback(inspector, 0);
    }
}

// Safe to repeat: several paths can reach the end of a connection in the same turn of the loop,
// and calling uv_close twice on a handle would abort.
void CloseConnection(InspectorSocket* inspector) {
    uv_handle_t* socket = Handle(inspector);
    if (!uv_is_closing(socket)) {
        uv_read_stop(Stream(inspector));
        uv_close(socket, OnConnectionClosed);
    }
}

void OnCloseFrameWritten(uv_write_t* req, int) {
    auto* wr = static_cast<WriteRequest*>(req->data);
    InspectorSocket* inspector = wr->inspector;
    delete wr;
    // Still present even if the handle is already closing: libuv cancels pending writes and runs
    // their callbacks before the close callback, which is what resets ws_state.
    WebSocketState* state = inspector->ws_state.get();
    state->close_sent = true;
    // Closes now if no answer is to be waited for: the peer's close frame came first, its stream
    // has ended, or the connection failed. Otherwise HandlePeerClose or the end of the stream
    // finishes the job.
    if (state->received_close || inspector->connection_eof || state->fail_status != 0) {
        CloseConnection(inspector);
    }
}

// Queues our close frame, carrying the failure's code when there is one.
int WriteCloseFrame(InspectorSocket* inspector) {
    const uint16_t status = inspector->ws_state->fail_status;
    if (status == 0) {
        return WriteToClient(inspector, CLOSE_FRAME, sizeof(CLOSE_FRAME), OnCloseFrameWritten);
    }
    // The payload is the two-byte code, high byte first. For 1007, which is 0x03EF, the frame is
    // 88 02 03 EF.
    const char frame[] = {CLOSE_FRAME[0], '\x02', static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
    return WriteToClient(inspector, frame, sizeof(frame), OnCloseFrameWritten);
}

// ---- WebSocket frames ------------------------------------------------------------------------

void HandlePeerClose(InspectorSocket* inspector) {
    WebSocketState* state = inspector->ws_state.get();
    if (state->received_close) {
        // The close frame stays at the head of the input: later reads find it again.
        if (state->close_sent) {
            CloseConnection(inspector);
        }
        return;
    }
    // Recorded before the owner is told, so that a close frame written from now on ends the
    // connection in OnCloseFrameWritten. If ours was already written, both sides are done and the
    // socket closes here.
    state->received_close = true;
    if (state->close_sent) {
        CloseConnection(inspector);
        return;
    }
    if (state->read_cb != nullptr) {
        state->read_cb(Stream(inspector), 0, nullptr);
    }
    if (inspector->ws_state != nullptr && !uv_is_closing(Handle(inspector)) && WriteCloseFrame(inspector) < 0) {
        CloseConnection(inspector);
    }
}

// Ends the connection without a close frame, for input that cannot be decoded or has grown too
// large. The owner hears of it first, while the handle is still open, and may close from inside
// the callback.
void FailFrame(InspectorSocket* inspector) {
    WebSocketState* state = inspector->ws_state.get();
    if (state->read_cb != nullptr) {
        state->read_cb(Stream(inspector), UV_EPROTO, nullptr);
    }
    CloseConnection(inspector);
}

// Fails the connection (RFC 6455 7.1.7): the owner hears of an error, the peer gets a close frame
// with `status`, and the connection ends once it is written, without waiting for the peer's answer.
void FailConnection(InspectorSocket* inspector, uint16_t status) {
    WebSocketState* state = inspector->ws_state.get();
    // Set before the callback, because the owner may call inspector_close from it, and the close
    // frame queued there must already carry this code.
    state->fail_status = status;
    if (state->read_cb != nullptr) {
        state->read_cb(Stream(inspector), UV_EPROTO, nullptr);
    }
    // The owner may have ended the connection in its callback; a closing handle takes no more
    // writes.
    if (inspector->ws_state == nullptr || uv_is_closing(Handle(inspector))) {
        return;
    }
    // The owner's close queued the frame already; nothing more is read either way.
    const bool closeQueued = inspector->shutting_down;
    uv_read_stop(Stream(inspector));
    state->alloc_cb = nullptr;
    state->read_cb = nullptr;
    if (!closeQueued && WriteCloseFrame(inspector) < 0) {
        CloseConnection(inspector);
    }
}

bool IsUtf8(const std::vector<char>& text) {
    const auto* at = reinterpret_cast<const velamo::UTF8*>(text.data());
    return velamo::isLegalUTF8String(at, at + text.size());
}

// Acts on the frame at the head of the input; answers the bytes to drop.
int ParseWsFrames(InspectorSocket* inspector) {
    int bytesConsumed = 0;
    std::vector<char> output;
    bool compressed = false;
    // Decodes from the front of the buffer without removing anything. A masked 5-byte text takes 2
    // + 4 + 5 = 11 bytes, and that count is returned for the caller to drop; 0 tells it to stop
    // looping.
    const FrameDecodeResult result =
        decode_frame_hybi17(inspector->buffer, true, &bytesConsumed, &output, &compressed);
    // The decoder reports the compression bit without rejecting it. The handshake reply agrees to
    // no extension, so such a frame is a protocol error here.
    if (result == frame_error || compressed) {
        FailFrame(inspector);
        return 0;
    }
    if (result == frame_close) {
        HandlePeerClose(inspector);
        return 0;
    }
    if (result == frame_incomplete) {
        return 0;
    }
    WebSocketState* state = inspector->ws_state.get();
    // Without callbacks, as during our own close, the message is dropped but its bytes are still
    // consumed, so that the peer's close frame behind it can be reached.
    if (state->alloc_cb != nullptr && state->read_cb != nullptr) {
        // Each accepted frame is a whole message, since the decoder refuses fragments; a character
        // can therefore not be legitimately split across two checks.
        if (!IsUtf8(output)) {
            FailConnection(inspector, kCloseInvalidPayload);
            return 0;
        }
        uv_buf_t buffer;
        state->alloc_cb(Handle(inspector), output.size(), &buffer);
        CHECK(buffer.len >= output.size());
        // An empty message may come with a null base or data pointer, which memcpy does not allow
        // even for zero bytes.
        if (!output.empty()) {
            std::memcpy(buffer.base, output.data(), output.size());
        }
        // An empty message arrives as 0 with a buffer; the peer's close as 0 without one.
        state->read_cb(Stream(inspector), static_cast<ssize_t>(output.size()), &buffer);
    }
    return bytesConsumed;
}

void WebSocketsDataCb(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
    InspectorSocket* inspector = inspector_from_stream(stream);
    ReclaimBuffer(inspector, buf, nread);
    if (nread < 0) {
        // Remembered because no answer to a close frame can come any more: inspector_close and
        // OnCloseFrameWritten both read this flag and close at once instead of waiting.
        inspector->connection_eof = true;
        WebSocketState* state = inspector->ws_state.get();
        // Once the owner has asked to close, it hears the end through its close callback, not as a
        // read error.
        if (!inspector->shutting_down && state->read_cb != nullptr) {
            state->read_cb(stream, nread, nullptr);
        }
        // Our close frame is out and its answer can no longer arrive. If the frame is still being
        // written, OnCloseFrameWritten closes instead.
        if (inspector->ws_state != nullptr && inspector->ws_state->close_sent && !inspector->ws_state->received_close) {
            CloseConnection(inspector);
        }
        return;
    }
    if (inspector->buffer.size() > kMaxPendingInput) {
        FailFrame(inspector);
        return;
    }
    int processed = 0;
    // One read can hold several frames, or the last part of one. The handle and state are checked
    // again after each frame because the owner's callback may have closed the connection.
    do {
        processed = ParseWsFrames(inspector);
        if (processed > 0) {
            RemoveFromBeginning(&inspector->buffer, static_cast<size_t>(processed));
        }
    } while (processed > 0 && !inspector->buffer.empty() && inspector->ws_state != nullptr &&
             !uv_is_closing(Handle(inspector)));
}

// ---- HTTP handshake --------------------------------------------------------------------------

void CleanupHttpParsingState(InspectorSocket* inspector) { inspector->http_parsing_state.reset(); }

void OnHandshakeFailureClosed(uv_handle_t* handle) {
    InspectorSocket* inspector = inspector_from_stream(handle);
    // Copied out because the parsing state that holds it is destroyed before the call; the socket
    // is not used after the callback returns.
    handshake_cb callback = inspector->http_parsing_state->callback;
    inspector->buffer.clear();
    CleanupHttpParsingState(inspector);
    callback(inspector, handshake_failure, std::string());
}

void CloseAndReportHandshakeFailure(InspectorSocket* inspector) {
    uv_handle_t* socket = Handle(inspector);
    if (uv_is_closing(socket)) {
        return;
    }
    uv_read_stop(Stream(inspector));
    uv_close(socket, OnHandshakeFailureClosed);
}

void ThenCloseAndReportFailure(uv_write_t* req, int) {
    auto* wr = static_cast<WriteRequest*>(req->data);
    InspectorSocket* inspector = wr->inspector;
    delete wr;
    CloseAndReportHandshakeFailure(inspector);
}

// Sends the 400 reply once; the connection closes when it is written.
void HandshakeFailed(InspectorSocket* inspector) {
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    // Reached both from the parser's callbacks and from DataReceivedCb when parsing stops with an
    // error, so the flag keeps the reply from being sent twice.
    if (state->failed || uv_is_closing(Handle(inspector))) {
        return;
    }
    state->failed = true;
    if (WriteToClient(inspector, kBadRequest, sizeof(kBadRequest) - 1, ThenCloseAndReportFailure) < 0) {
        CloseAndReportHandshakeFailure(inspector);
    }
}

// Hashes the client's key followed by the fixed GUID and encodes the raw 20 bytes. The size minus
// one leaves the literal's terminator out of the hash, and the explicit length builds the result
// from an unterminated array.
std::string GenerateAcceptKey(const std::string& clientKey) {
    se::SHA1Sum sha1;
    sha1.update(clientKey.data(), static_cast<unsigned>(clientKey.size()));
    sha1.update(kAcceptKeyGuid, sizeof(kAcceptKeyGuid) - 1);
    unsigned char hash[20];
    sha1.finish(hash);
    char accept[kAcceptKeyLength];
    const size_t length = base64_encode(reinterpret_cast<char*>(hash), sizeof(hash), accept, sizeof(accept));
    return std::string(accept, length);
}

void InitHandshake(InspectorSocket* inspector);

// The lengths are compared first because the second test looks at a prefix: without that,
// "Hostname" would match "Host".
bool HeaderIs(const std::string& name, const char* expected) {
    const size_t length = std::strlen(expected);
    return name.size() == length && StringEqualNoCaseN(name.c_str(), expected, length);
}

int PathCb(http_parser* parser, const char* at, size_t length) {
    auto* state = static_cast<InspectorSocket*>(parser->data)->http_parsing_state.get();
    // A nonzero return stops the parser, so a request that follows a refused one in the same block
    // is not served.
    if (state->failed) {
        return 1;
    }
    state->path.append(at, length);
    return 0;
}

int HeaderFieldCb(http_parser* parser, const char* at, size_t length) {
    auto* state = static_cast<InspectorSocket*>(parser->data)->http_parsing_state.get();
    // The parser may deliver a name in pieces, such as "Ho" then "st". A new name starts when the
    // previous piece was a value; otherwise this piece continues the current one.
    if (state->parsing_value) {
        state->parsing_value = false;
        state->current_header.clear();
    }
    state->current_header.append(at, length);
    return 0;
}

// Appends a chunk of a header that may appear once; false when a second such header starts.
bool AppendSingleHeader(bool firstChunk, bool* seen, std::string* value, const char* at, size_t length) {
    if (firstChunk) {
        if (*seen) {
            return false;
        }
        *seen = true;
    }
    value->append(at, length);
    return true;
}

int HeaderValueCb(http_parser* parser, const char* at, size_t length) {
    auto* state = static_cast<InspectorSocket*>(parser->data)->http_parsing_state.get();
    // True for the first piece of a value and false for its continuations, which is how
    // AppendSingleHeader tells a repeated header from one split between reads.
    const bool firstChunk = !state->parsing_value;
    state->parsing_value = true;
    bool accepted = true;
    if (HeaderIs(state->current_header, kWebSocketKeyHeader)) {
        state->ws_key.append(at, length);
    } else if (HeaderIs(state->current_header, "Host")) {
        accepted = AppendSingleHeader(firstChunk, &state->has_host, &state->host, at, length);
    } else if (HeaderIs(state->current_header, "Origin")) {
        accepted = AppendSingleHeader(firstChunk, &state->has_origin, &state->origin, at, length);
    }
    // A repeated Host or Origin could be read as either value: the request is refused (a parse error).
    return accepted ? 0 : 1;
}

bool CompleteUpgrade(InspectorSocket* inspector) {
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\n"
                              "Upgrade: websocket\r\n"
                              "Connection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " +
                              GenerateAcceptKey(state->ws_key) + "\r\n\r\n";
    if (WriteToClient(inspector, reply.data(), reply.size()) < 0) {
        CloseAndReportHandshakeFailure(inspector);
        return false;
    }
    // Stops the HTTP reader; ws_state does not exist yet, which inspector_read_stop allows for.
    // The owner starts frame reading itself with inspector_read_start.
    inspector_read_stop(inspector);
    inspector->ws_state = std::make_unique<WebSocketState>();
    *inspector->ws_state = WebSocketState{nullptr, nullptr, nullptr, false, false, 0};
    // Set before the callback, so that the owner can already start reading and write framed
    // messages from inside it.
    inspector->ws_mode = true;
    state->callback(inspector, upgraded, state->path);
    // The parsing state is marked, not freed: http_parser_execute is still running on the parser
    // inside it. DataReceivedCb frees it once that call returns, so Host and Origin can be read
    // during the callback.
    state->done = true;
    return true;
}

int MessageCompleteCb(http_parser* parser) {
    auto* inspector = static_cast<InspectorSocket*>(parser->data);
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    if (state->failed) {
        return 1;
    }
    if (parser->method != HTTP_GET) {
        HandshakeFailed(inspector);
    } else if (!parser->upgrade) {
        // A plain GET is answered by the owner. If it accepts, the state is reset so that the same
        // connection can carry another request, perhaps the upgrade.
        if (state->callback(inspector, http_get, state->path)) {
            InitHandshake(inspector);
        } else {
            HandshakeFailed(inspector);
        }
    } else if (state->ws_key.empty()) {
        HandshakeFailed(inspector);
    } else if (!state->callback(inspector, upgrade_requested, state->path)) {
        HandshakeFailed(inspector);
    } else {
        CompleteUpgrade(inspector);
    }
    return 0;
}

// Clears what one request collected, so that its headers cannot leak into the next on the same
// connection. The callback and the failed flag belong to the connection and are left alone.
void InitHandshake(InspectorSocket* inspector) {
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    state->current_header.clear();
    state->ws_key.clear();
    state->path.clear();
    state->host.clear();
    state->origin.clear();
    state->has_host = false;
    state->has_origin = false;
    state->done = false;
    state->parsing_value = false;
    http_parser_init(&state->parser, HTTP_REQUEST);
    state->parser.data = inspector;
    http_parser_settings* settings = &state->parser_settings;
    http_parser_settings_init(settings);
    settings->on_url = PathCb;
    settings->on_header_field = HeaderFieldCb;
    settings->on_header_value = HeaderValueCb;
    settings->on_message_complete = MessageCompleteCb;
}

void DataReceivedCb(uv_stream_t* tcp, ssize_t nread, const uv_buf_t* buf) {
    InspectorSocket* inspector = inspector_from_stream(tcp);
    ReclaimBuffer(inspector, buf, nread);
    if (nread < 0) {
        // The peer is gone or the read failed, so no 400 is sent; the owner hears of the failure
        // from the close callback.
        CloseAndReportHandshakeFailure(inspector);
        return;
    }
    // libuv reports 0 when a read would block: not the end of the request.
    if (nread == 0) {
        return;
    }
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    http_parser* parser = &state->parser;
    // The buffer holds just this block, since each block is removed whole below; the parser keeps
    // its own position between calls, even in the middle of a header.
    http_parser_execute(parser, &state->parser_settings, inspector->buffer.data(), static_cast<size_t>(nread));
    RemoveFromBeginning(&inspector->buffer, static_cast<size_t>(nread));
    if (inspector->http_parsing_state == nullptr) {
        return;
    }
    if (HTTP_PARSER_ERRNO(parser) != HPE_OK) {
        HandshakeFailed(inspector);
    }
    if (inspector->http_parsing_state->done) {
        CleanupHttpParsingState(inspector);
    }
}

} // namespace

// The libuv handle is embedded in the object, so once opened, the object must stay alive until the
// handle's close callback has run.
InspectorSocket::InspectorSocket() : tcp(), ws_mode(false), shutting_down(false), connection_eof(false), data(nullptr) {}

InspectorSocket::~InspectorSocket() = default;

// Checks the two header bytes first, so a bad frame fails before its payload arrives. It accepts
// unfragmented text and close frames and nothing else. The output is written once the whole frame
// is present; on frame_incomplete the caller retries with the same bytes and more.
FrameDecodeResult decode_frame_hybi17(const std::vector<char>& buffer, bool client_frame, int* bytes_consumed,
                                      std::vector<char>* output, bool* compressed) {
    *bytes_consumed = 0;
    *compressed = false;
    if (buffer.size() < 2) {
        return frame_incomplete;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(buffer.data());
    const size_t size = buffer.size();
    const unsigned char first = data[0];
    const unsigned char second = data[1];
    const bool final = (first & 0x80) != 0;
    const bool reserved2 = (first & 0x20) != 0;
    const bool reserved3 = (first & 0x10) != 0;
    const int opcode = first & 0x0f;
    const bool masked = (second & 0x80) != 0;
    *compressed = (first & 0x40) != 0;
    if (!final || reserved2 || reserved3) {
        return frame_error;
    }
    bool closed = false;
    switch (opcode) {
    case 8:
        closed = true;
        break;
    case 1:
        break;
    default:
        return frame_error;
    }
    if (client_frame && !masked) {
        return frame_error;
    }
    size_t position = 2;
    uint64_t payloadLength = second & 0x7f;
    // Up to 125 the value is the length itself; 126 means two length bytes follow, 127 means
    // eight, high byte first. For 300 the bytes are 126, 1, 44, and the loop gives 1 * 256 + 44.
    if (payloadLength > 125) {
        const size_t extended = payloadLength == 126 ? 2 : 8;
        if (size - position < extended) {
            return frame_incomplete;
        }
        payloadLength = 0;
        for (size_t i = 0; i < extended; ++i) {
            payloadLength = (payloadLength << 8) | data[position + i];
        }
        position += extended;
    }
    // Tested before waiting for the payload, so an oversized announcement fails at once. It also
    // keeps the total within the int used for bytes_consumed.
    if (payloadLength > kMaxFramePayload) {
        return frame_error;
    }
    const size_t length = static_cast<size_t>(payloadLength);
    const size_t maskLength = masked ? 4 : 0;
    // Written as subtractions because position never exceeds size here, and the mask is checked
    // first, so neither difference can wrap below zero.
    if (size - position < maskLength || size - position - maskLength < length) {
        return frame_incomplete;
    }
    // The four mask bytes sit just before the payload and repeat over it: byte 5 is combined with
    // mask[1]. An unmasked frame has maskLength 0, and the payload starts at position.
    const unsigned char* mask = data + position;
    const unsigned char* payload = mask + maskLength;
    output->resize(length);
    for (size_t i = 0; i < length; ++i) {
        (*output)[i] = static_cast<char>(masked ? payload[i] ^ mask[i % 4] : payload[i]);
    }
    *bytes_consumed = static_cast<int>(position + maskLength + length);
    return closed ? frame_close : frame_ok;
}

// Builds one final, unmasked text frame with the shortest length form: 125 bytes fit in the second
// byte, 300 become 126, 1, 44, and anything above 65535 takes 127 and eight bytes. The reserve
// covers that longest header of 10 bytes.
std::vector<char> encode_frame_hybi17(const char* message, size_t data_length) {
    std::vector<char> frame;
    frame.reserve(data_length + 10);
    frame.push_back('\x81');
    if (data_length <= 125) {
        frame.push_back(static_cast<char>(data_length));
    } else if (data_length <= 0xFFFF) {
        frame.push_back(126);
        frame.push_back(static_cast<char>((data_length >> 8) & 0xFF));
        frame.push_back(static_cast<char>(data_length & 0xFF));
    } else {
        frame.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((static_cast<uint64_t>(data_length) >> shift) & 0xFF));
        }
    }
    frame.insert(frame.end(), message, message + data_length);
    return frame;
}

// Requires a socket with no handshake in progress. If uv_tcp_init fails, the error is just
// returned; a later failure is returned and also reported to the callback as handshake_failure,
// once the handle has closed.
int inspector_accept(uv_stream_t* server, InspectorSocket* inspector, handshake_cb callback) {
    CHECK_NE(callback, nullptr);
    CHECK_EQ(inspector->http_parsing_state, nullptr);
    inspector->http_parsing_state = std::make_unique<http_parsing_state_s>();
    http_parsing_state_s* state = inspector->http_parsing_state.get();
    state->callback = callback;
    state->failed = false;
    int err = uv_tcp_init(server->loop, &inspector->tcp);
    if (err != 0) {
        inspector->http_parsing_state.reset();
        return err;
    }
    inspector->tcp.data = inspector;
    err = uv_accept(server, Stream(inspector));
    if (err == 0) {
        InitHandshake(inspector);
        err = uv_read_start(Stream(inspector), PrepareBuffer, DataReceivedCb);
    }
    if (err != 0) {
        // An initialised handle is registered with the loop and must be closed before its memory
        // goes, even if no connection was accepted. The parsing state is kept because the close
        // callback reads it.
        uv_close(Handle(inspector), OnHandshakeFailureClosed);
    }
    return err;
}

void inspector_write(InspectorSocket* inspector, const char* data, size_t len) {
    if (inspector->ws_mode) {
        const std::vector<char> frame = encode_frame_hybi17(data, len);
        WriteToClient(inspector, frame.data(), frame.size());
    } else {
        WriteToClient(inspector, data, len);
    }
}

// Starts the closing handshake; the callback runs when the handle has closed. On a plain HTTP
// connection, after an earlier call, or on a closing handle it does nothing and does not keep the
// callback.
void inspector_close(InspectorSocket* inspector, inspector_cb callback) {
    if (!inspector->ws_mode || inspector->shutting_down || uv_is_closing(Handle(inspector))) {
        return;
    }
    inspector->shutting_down = true;
    inspector->ws_state->close_cb = callback;
    if (inspector->connection_eof) {
        CloseConnection(inspector);
        return;
    }
    inspector_read_stop(inspector);
    if (WriteCloseFrame(inspector) < 0) {
        CloseConnection(inspector);
        return;
    }
    // Reading goes on without callbacks so that the peer's close frame is noticed. This also
    // clears close_sent, which is harmless because libuv runs the write callback later from the
    // loop, not inside uv_write.
    inspector_read_start(inspector, nullptr, nullptr);
}

void inspector_force_close(InspectorSocket* inspector) { CloseConnection(inspector); }

bool inspector_is_active(const InspectorSocket* inspector) {
    return !uv_is_closing(reinterpret_cast<const uv_handle_t*>(&inspector->tcp));
}

int inspector_read_start(InspectorSocket* inspector, uv_alloc_cb alloc_cb, uv_read_cb read_cb) {
    CHECK(inspector->ws_mode);
    // After inspector_close, reading can be restarted just to wait for the peer's close frame, not
    // to deliver messages.
    CHECK(!inspector->shutting_down || read_cb == nullptr);
    inspector->ws_state->close_sent = false;
    inspector->ws_state->alloc_cb = alloc_cb;
    inspector->ws_state->read_cb = read_cb;
    const int err = uv_read_start(Stream(inspector), PrepareBuffer, WebSocketsDataCb);
    if (err < 0) {
        CloseConnection(inspector);
    }
    return err;
}

// Bytes already received stay in the buffer. If this is called from a read callback, further
// complete messages in that same block are still parsed, but dropped for want of callbacks.
void inspector_read_stop(InspectorSocket* inspector) {
    uv_read_stop(Stream(inspector));
    if (inspector->ws_state != nullptr) {
        inspector->ws_state->alloc_cb = nullptr;
        inspector->ws_state->read_cb = nullptr;
    }
}

// Works while a request is being handled, up to and including the upgraded callback; later the
// parsing state is gone. When it returns false, the output string is left unchanged.
bool inspector_request_host(const InspectorSocket* inspector, std::string* host) {
    const http_parsing_state_s* state = inspector->http_parsing_state.get();
    if (state == nullptr || !state->has_host) {
        return false;
    }
    *host = state->host;
    return true;
}

bool inspector_request_origin(const InspectorSocket* inspector, std::string* origin) {
    const http_parsing_state_s* state = inspector->http_parsing_state.get();
    if (state == nullptr || !state->has_origin) {
        return false;
    }
    *origin = state->origin;
    return true;
}

} // namespace inspector
} // namespace node
