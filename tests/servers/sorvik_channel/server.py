#!/usr/bin/env python3
"""Loopback channel server for the channel SDK's tests.

Speaks the channel API: every POST body is the scrambled JSON of the request members (base64,
with or without CR LF line breaks), every reply is scrambled the same way. Replies come from a
per-test script; each request is recorded decoded.

  server.py TABLE         TABLE: the 64 scramble entries as one text
  stdout: "PORT <n>" once listening on 127.0.0.1

Control endpoints (plain JSON, not scrambled):
  POST /__script    {"<path>": [reply, ...], ...}: replies handed out in order, the last repeats.
                    reply: {"status": 200, "json": {...}}            scrambled JSON
                           {"status": 200, "json": {...}, "wrap": true}  base64 in 64-char lines
                           {"status": 200, "raw": "text"}              the body as given
  GET  /__requests  [{"path", "content_type", "members" (or null), "body"}, ...]
Unscripted paths answer 404 with an empty body.
"""
import base64
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TABLE = sys.argv[1]
if len(TABLE) != 64:
    sys.exit("the scramble table needs 64 entries")

lock = threading.Lock()
script = {}
requests = []


def scramble(text):
    return "x" + "_".join(str(ord(c) + ord(TABLE[i % 64])) for i, c in enumerate(text)) + "y"


def unscramble(body):
    parts = body[1:-1].split("_")
    return "".join(chr((int(p) - ord(TABLE[i % 64])) & 0xFFFF) for i, p in enumerate(parts))


def decode_members(body):
    try:
        text = unscramble(body.decode("utf-8"))
        raw = base64.b64decode(text.replace("\r\n", ""), validate=True)
        return json.loads(raw.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None


def encode_reply(reply):
    if "raw" in reply:
        return reply["raw"].encode("utf-8")
    data = base64.b64encode(json.dumps(reply["json"], ensure_ascii=False).encode("utf-8")).decode("ascii")
    if reply.get("wrap"):
        data = "\r\n".join(data[i:i + 64] for i in range(0, len(data), 64))
    return scramble(data).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/html"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__requests":
            with lock:
                self.send(200, json.dumps(requests, ensure_ascii=False).encode("utf-8"), "application/json")
        else:
            self.send(404, b"")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/__script":
            with lock:
                script.clear()
                script.update(json.loads(body))
            self.send(200, b"{}", "application/json")
            return
        with lock:
            requests.append({"path": self.path, "content_type": self.headers.get("Content-Type"),
                             "members": decode_members(body), "body": body.decode("utf-8", "replace")})
            queue = script.get(self.path)
            reply = None
            if queue:
                reply = queue.pop(0) if len(queue) > 1 else queue[0]
        if reply is None:
            self.send(404, b"")
        else:
            self.send(reply.get("status", 200), encode_reply(reply))


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
# Serves until stdin closes, so a test that dies never leaves its server behind.
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
