#!/usr/bin/env python3
"""A loopback HTTP server whose answers stall, for the time-out and restart tests of the HTTP
client, the downloader and XMLHttpRequest.

    server.py PORT LOGFILE      serves on 127.0.0.1:PORT until SIGTERM

LOGFILE gets one line per connection event, as it happens:
    open                        a connection was accepted
    request PATH                its first request arrived
    close PATH MS               it closed; MS is the time since its request arrived (PATH "-" when
                                no request came)
    dropped PATH                a /once request came second on its connection and was dropped
Routes:
    /silent                     reads the request and never answers
    /drip                       a 200 with Content-Length 1000000, then one byte every 0.5 s
    /burst/N                    a 200 with Content-Length 2*N, N bytes at once, then silence
    /hello/NAME                 answers "hello NAME"
    /late/NAME                  answers "hello NAME" after 0.3 s
    /redirect/N                 a 302 to /redirect/N-1; /redirect/0 answers "hello redirect"
    /once/NAME                  answers "hello NAME" to the first request of a connection (kept
                                alive); a later request on that connection is read, then the
                                connection closes unanswered
    /fields/N                   a 200 whose head holds N distinct fields X-Field-0 … X-Field-N-1
    /repeated                   a 200 whose head repeats two names in other spellings
    /gzipbomb/MB                MB MiB of zeros sent gzip-encoded (Content-Encoding: gzip)
    /zeros/MB                   MB MiB of zeros sent as they are
POST takes the same routes (its body is read and dropped).
"""
import http.server
import select
import signal
import socketserver
import sys
import threading
import time
import zlib

log_lock = threading.Lock()
log_file = None


def log(line):
    with log_lock:
        log_file.write(line + "\n")
        log_file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.first_path = "-"
        self.requests = 0
        self.arrived = time.monotonic()
        log("open")

    def finish(self):
        try:
            super().finish()
        finally:
            elapsed = int((time.monotonic() - self.arrived) * 1000)
            log("close %s %d" % (self.first_path, elapsed))

    def wait_for_close(self):
        self.connection.settimeout(None)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    def closed_within(self, seconds):
        """True when the client closed its end within `seconds` (what it sends is ignored)."""
        readable, _, _ = select.select([self.connection], [], [], seconds)
        if readable and not self.connection.recv(4096):
            self.close_connection = True
            return True
        return False

    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()

    def raw_head(self, fields, body):
        """A 200 with exactly `fields` (name, value pairs) and a Content-Length, then `body`."""
        self.send_response_only(200)
        for name, value in fields:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def zeros(self, mib, gzipped):
        chunk = bytes(1 << 20)
        if not gzipped:
            self.head(mib << 20)
            for _ in range(mib):
                self.wfile.write(chunk)
            return
        # Compressed before sending: a few hundred bytes on the wire per MiB.
        encoder = zlib.compressobj(9, zlib.DEFLATED, 31)
        body = b"".join(encoder.compress(chunk) for _ in range(mib)) + encoder.flush()
        self.raw_head([("Content-Encoding", "gzip")], body)

    def do_GET(self):
        if self.first_path == "-":
            self.first_path = self.path
            self.arrived = time.monotonic()
            log("request " + self.path)
        self.requests += 1
        parts = self.path.strip("/").split("/")
        kind, arg = parts[0], parts[1] if len(parts) > 1 else ""
        try:
            if kind == "silent":
                self.wait_for_close()
            elif kind == "drip":
                self.head(1000000)
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    if self.closed_within(0.5):
                        break
            elif kind == "burst":
                count = int(arg)
                self.head(2 * count)
                self.wfile.write(b"b" * count)
                self.wfile.flush()
                self.wait_for_close()
            elif kind == "redirect" and int(arg) > 0:
                self.send_response(302)
                self.send_header("Location", "/redirect/%d" % (int(arg) - 1))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "redirect":
                self.head(len(b"hello redirect"))
                self.wfile.write(b"hello redirect")
            elif kind == "fields":
                self.raw_head([("X-Field-%d" % i, "v") for i in range(int(arg))], b"ok")
            elif kind == "repeated":
                self.raw_head([("Set-Cookie", "a=1"), ("X-One", "1"), ("set-cookie", "b=2"),
                               ("X-ONE", "2"), ("x-one", "3")], b"ok")
            elif kind in ("gzipbomb", "zeros"):
                self.zeros(int(arg), kind == "gzipbomb")
            elif kind == "once" and self.requests > 1:
                log("dropped " + self.path)
                self.close_connection = True
            elif kind in ("hello", "late", "once"):
                if kind == "late":
                    time.sleep(0.3)
                body = ("hello " + arg).encode()
                self.head(len(body))
                self.wfile.write(body)
            else:
                self.send_error(404)
        except OSError:
            self.close_connection = True


    def do_POST(self):
        """POST takes the GET routes, its body read and dropped."""
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.do_GET()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global log_file
    log_file = open(sys.argv[2], "a")
    server = Server(("127.0.0.1", int(sys.argv[1])), Handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
