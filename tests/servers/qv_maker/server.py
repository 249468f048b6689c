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
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scripted_http import serve  # noqa: E402

KEY = sys.argv[1]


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


def record(handler, body):
    raw = body.decode("utf-8", "replace")
    content_type = handler.headers.get("Content-Type")
    entry = {"path": handler.path, "content_type": content_type, "raw": raw, "sign_ok": None}
    if content_type and content_type.startswith("application/x-www-form-urlencoded"):
        entry["fields"] = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
    else:
        entry["fields"], entry["sign_ok"] = signed_fields(raw)
    return entry


def respond(handler, reply):
    body = reply["raw"] if "raw" in reply else json.dumps(reply["json"], ensure_ascii=False)
    handler.send(reply.get("status", 200), body.encode("utf-8"), reply.get("type", "application/json"))


serve(record, respond)
