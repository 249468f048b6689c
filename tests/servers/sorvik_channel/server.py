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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scripted_http import serve  # noqa: E402

TABLE = sys.argv[1]
if len(TABLE) != 64:
    sys.exit("the scramble table needs 64 entries")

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


def record(handler, body):
    return {"path": handler.path, "content_type": handler.headers.get("Content-Type"),
            "members": decode_members(body), "body": body.decode("utf-8", "replace")}


def respond(handler, reply):
    handler.send(reply.get("status", 200), encode_reply(reply), "text/html")


serve(record, respond, "text/html")
