#pragma once

#include <http_parser.h>
#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace node {
namespace inspector {

// Largest client message accepted; a frame announcing more closes the connection.
constexpr size_t kMaxFramePayload = 64 * 1024 * 1024;
// Received bytes held while a frame completes: one largest frame, its header and one read block.
constexpr size_t kMaxPendingInput = kMaxFramePayload + 14 + 65536;

enum inspector_handshake_event { upgrade_requested = 0, upgraded = 1, http_get = 2, handshake_failure = 3 };

enum FrameDecodeResult { frame_ok = 0, frame_incomplete = 1, frame_close = 2, frame_error = 3 };

class InspectorSocket;

using handshake_cb = bool (*)(InspectorSocket*, inspector_handshake_event, const std::string& path);
using inspector_cb = void (*)(InspectorSocket*, int status);

struct http_parsing_state_s {
    http_parser parser;
    http_parser_settings parser_settings;
    handshake_cb callback;
    bool done;
    // A 400 reply is on its way; nothing more is parsed.
    bool failed;
    bool parsing_value;
    std::string ws_key;
    std::string path;
    std::string current_header;
    std::string host;
    std::string origin;
    bool has_host;
    bool has_origin;
};

struct WebSocketState {
    uv_alloc_cb alloc_cb;
    uv_read_cb read_cb;
    inspector_cb close_cb;
    bool close_sent;
    bool received_close;
    // The close code sent when the connection fails (0: a plain close frame); the close ends it at once.
    uint16_t fail_status;
};

// One accepted connection: HTTP requests first, then RFC 6455 text frames. IO thread only.
class InspectorSocket {
public:
    InspectorSocket();
    ~InspectorSocket();
    InspectorSocket(const InspectorSocket&) = delete;
    InspectorSocket& operator=(const InspectorSocket&) = delete;

    std::unique_ptr<http_parsing_state_s> http_parsing_state;
    std::unique_ptr<WebSocketState> ws_state;
    std::vector<char> buffer;
    uv_tcp_t tcp;
    bool ws_mode;
    bool shutting_down;
    bool connection_eof;
    // The owner's record (the server's session).
    void* data;
};

int inspector_accept(uv_stream_t* server, InspectorSocket* inspector, handshake_cb callback);
void inspector_close(InspectorSocket* inspector, inspector_cb callback);
// Closes the connection now, whatever the closing handshake has reached; the close callback still runs.
void inspector_force_close(InspectorSocket* inspector);
void inspector_write(InspectorSocket* inspector, const char* data, size_t len);
bool inspector_is_active(const InspectorSocket* inspector);
int inspector_read_start(InspectorSocket* inspector, uv_alloc_cb alloc_cb, uv_read_cb read_cb);
void inspector_read_stop(InspectorSocket* inspector);

inline InspectorSocket* inspector_from_stream(uv_tcp_t* stream) { return static_cast<InspectorSocket*>(stream->data); }
inline InspectorSocket* inspector_from_stream(uv_stream_t* stream) {
    return static_cast<InspectorSocket*>(stream->data);
}
inline InspectorSocket* inspector_from_stream(uv_handle_t* stream) {
    return static_cast<InspectorSocket*>(stream->data);
}

// The Host and Origin headers of the request being handled (empty text when absent).
bool inspector_request_host(const InspectorSocket* inspector, std::string* host);
bool inspector_request_origin(const InspectorSocket* inspector, std::string* origin);

// Decodes one client frame from the front of `buffer`; exposed for the tests and the fuzz target.
FrameDecodeResult decode_frame_hybi17(const std::vector<char>& buffer, bool client_frame, int* bytes_consumed,
                                      std::vector<char>* output, bool* compressed);
std::vector<char> encode_frame_hybi17(const char* message, size_t data_length);

} // namespace inspector
} // namespace node
