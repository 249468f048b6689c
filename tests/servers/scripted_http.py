"""What the scripted loopback servers share (python3, standard library only).

A server answers each POST path, and each GET path other than /__requests (looked up without its
query, as pages for a web view), from a per-test script and records every request it decoded,
with its method and User-Agent:
    POST /__script    a JSON object {path: [reply, ...]} replaces the script; each request to a
                      path takes the next reply, the last one repeats
    GET  /__requests  the records so far, as JSON
serve(record, respond) prints "PORT <n>" and serves on 127.0.0.1 until stdin closes, so a test
that dies never leaves its server behind. record(handler, body) turns a request into its record;
respond(handler, reply) sends a scripted reply; a path with no reply gets an empty 404 of
empty_type.
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def serve(record, respond, empty_type="text/plain"):
    lock = threading.Lock()
    script = {}
    requests = []

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, content_type=empty_type):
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
                self.answer(self.path.split("?", 1)[0], b"")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path == "/__script":
                with lock:
                    script.clear()
                    script.update(json.loads(body))
                self.send(200, b"{}", "application/json")
                return
            self.answer(self.path, body)

        def answer(self, path, body):
            entry = record(self, body)
            entry["method"] = self.command
            entry["user_agent"] = self.headers.get("User-Agent")
            with lock:
                requests.append(entry)
                queue = script.get(path)
                reply = (queue.pop(0) if len(queue) > 1 else queue[0]) if queue else None
            if reply is None:
                self.send(404, b"")
            else:
                respond(self, reply)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT", server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
