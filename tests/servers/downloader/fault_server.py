#!/usr/bin/env python3
"""A loopback HTTP server that misbehaves on purpose, for the downloader's tests.

    fault_server.py      prints its port on stdout, then serves until stdin closes

Every body is ENTITY (bytes i % 251 for i in 0..SIZE-1), ETag "\"fault-v1\"".
  /drop/N          Content-Length SIZE, sends N bytes, closes
  /stall/N         Content-Length SIZE, sends N bytes, then stays silent for 60 s
  /status/CODE     answers CODE with a small text body
  /sized/N         Content-Length N, sends N bytes of the entity repeated
  /unsized/N       no Content-Length, sends N bytes of the entity repeated, closes
  /range-cut/N     honours Range: 206 with Content-Range but no Content-Length, sends N bytes of
                   the range and closes (the body's end is only the connection's close)
  /range-wrong     answers any Range with 206 starting at byte 0
  /range-any/V/T   version V of the entity (bytes (i + V - 1) % 251), ETag "\"fault-vV\"", Content-Range
                   total T: honours Range but ignores If-Range, as some servers do
  /resumable/N/NAME  without Range: 200, sends N bytes, then stays silent for 60 s; with Range
                   "bytes=S-": 206 with the rest. Records each request's Range ("none" without one)
  /ranges/NAME     the Range values recorded for NAME, comma-separated, in arrival order
  /hold/NAME       records NAME's arrival, answers only once /release/NAME was asked
  /release/NAME    releases NAME
  /arrivals        names held so far, comma-separated, in arrival order
"""
import http.server
import socketserver
import sys
import threading
import time

SIZE = 100000
ENTITY = bytes(i % 251 for i in range(SIZE))
ETAG = '"fault-v1"'

arrivals = []
ranges = {}
released = {}
lock = threading.Lock()


def release_event(name):
    with lock:
        return released.setdefault(name, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, code, length=None, extra=()):
        self.send_response(code)
        self.send_header("ETag", ETAG)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def range_start(self):
        value = self.headers.get("Range", "")
        if value.startswith("bytes=") and value.endswith("-"):
            return int(value[6:-1])
        return None

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        kind, arg = parts[0], parts[1] if len(parts) > 1 else ""
        if kind == "drop":
            self.head(200, SIZE)
            self.wfile.write(ENTITY[:int(arg)])
            self.close_connection = True
        elif kind == "stall":
            self.head(200, SIZE)
            self.wfile.write(ENTITY[:int(arg)])
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif kind in ("sized", "unsized"):
            length = int(arg)
            self.head(200, length if kind == "sized" else None, [("Connection", "close")])
            try:
                while length > 0:
                    chunk = ENTITY[:min(length, SIZE)]
                    self.wfile.write(chunk)
                    length -= len(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif kind == "status":
            body = b"status page\n"
            self.head(int(arg), len(body))
            self.wfile.write(body)
        elif kind == "range-cut":
            start = self.range_start() or 0
            self.head(206, None, [("Content-Range", "bytes %d-%d/%d" % (start, SIZE - 1, SIZE)),
                                  ("Connection", "close")])
            self.wfile.write(ENTITY[start:start + int(arg)])
            self.close_connection = True
        elif kind == "range-wrong":
            self.head(206, SIZE, [("Content-Range", "bytes 0-%d/%d" % (SIZE - 1, SIZE))])
            self.wfile.write(ENTITY)
        elif kind == "range-any":
            version, total = int(arg), int(parts[2])
            entity = bytes((i + version - 1) % 251 for i in range(SIZE))
            start = self.range_start() or 0
            self.send_response(206 if self.range_start() is not None else 200)
            self.send_header("ETag", '"fault-v%d"' % version)
            self.send_header("Content-Length", str(SIZE - start))
            if self.range_start() is not None:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, SIZE - 1, total))
            self.end_headers()
            self.wfile.write(entity[start:])
        elif kind == "resumable":
            start = self.range_start()
            with lock:
                ranges.setdefault(parts[2], []).append(self.headers.get("Range", "none"))
            if start is None:
                self.head(200, SIZE)
                self.wfile.write(ENTITY[:int(arg)])
                self.wfile.flush()
                time.sleep(60)
                self.close_connection = True
            else:
                self.head(206, SIZE - start, [("Content-Range", "bytes %d-%d/%d" % (start, SIZE - 1, SIZE))])
                self.wfile.write(ENTITY[start:])
        elif kind == "ranges":
            with lock:
                body = ",".join(ranges.get(arg, [])).encode()
            self.head(200, len(body))
            self.wfile.write(body)
        elif kind == "hold":
            with lock:
                arrivals.append(arg)
            release_event(arg).wait(60)
            body = arg.encode()
            self.head(200, len(body))
            self.wfile.write(body)
        elif kind == "release":
            release_event(arg).set()
            self.head(200, 0)
        elif kind == "arrivals":
            with lock:
                body = ",".join(arrivals).encode()
            self.head(200, len(body))
            self.wfile.write(body)
        else:
            self.head(404, 0)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
