#!/usr/bin/env python3
"""Loopback maker server for the game SDK's tests.

Form requests ("application/x-www-form-urlencoded") and the signed real-name text (no content
type: the body is split as raw text at "&" and at the first "=", so base64 "+" stays "+"), with
replies from a per-test script; each request is recorded with its fields.

  server.py SIGNKEY       stdout: "PORT <n>" once listening on 127.0.0.1

Control endpoints (plain JSON):
  POST /__script    {"<path>": [reply, ...]}: handed out in order, the last repeats.
                    reply: {"status": 200, "type": "application/json", "json": {...}} or "raw": "text"
  GET  /__requests  [{"path", "content_type", "fields": {...}, "raw", "sign_ok"}, ...]
                    For a signed body, "fields" holds the base64-decoded values and "sign_ok"
                    whether the signature matches SIGNKEY.
Unscripted paths answer 404.
"""
import base64
import hashlib
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEY = sys.argv[1]
lock = threading.Lock()
script = {}
requests = []


def signed_fields(raw):
    text, _, sign = raw.rpartition("sign=")
    fields = {}
    for piece in filter(None, text.split("&")):
        key, _, value = piece.partition("=")
        try:
            fields[key] = value if key == "appType" else base64.b64decode(value, validate=True).decode("utf-8")
        except ValueError:
            fields[key] = None
    expected = hashlib.md5((text[:-1] if text else "").encode("utf-8") + KEY.encode("utf-8")).hexdigest()
    return fields, sign == expected


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__requests":
            with lock:
                self.send(200, json.dumps(requests, ensure_ascii=False).encode("utf-8"), "application/json")
        else:
            self.send(404, b"", "text/plain")

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        if self.path == "/__script":
            with lock:
                script.clear()
                script.update(json.loads(raw))
            self.send(200, b"{}", "application/json")
            return
        content_type = self.headers.get("Content-Type")
        record = {"path": self.path, "content_type": content_type, "raw": raw, "sign_ok": None}
        if content_type and content_type.startswith("application/x-www-form-urlencoded"):
            record["fields"] = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
        else:
            record["fields"], record["sign_ok"] = signed_fields(raw)
        with lock:
            requests.append(record)
            queue = script.get(self.path)
            reply = (queue.pop(0) if len(queue) > 1 else queue[0]) if queue else None
        if reply is None:
            self.send(404, b"", "text/plain")
            return
        body = reply["raw"] if "raw" in reply else json.dumps(reply["json"], ensure_ascii=False)
        self.send(reply.get("status", 200), body.encode("utf-8"), reply.get("type", "application/json"))


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
# Serves until stdin closes, so a test that dies never leaves its server behind.
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
