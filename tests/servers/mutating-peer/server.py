"""Loopback peer that answers with generated, byte-mutated HTTP responses and WebSocket streams
(python3, standard library only): what a broken or hostile server sends a game.

    python3 server.py
Listens on 127.0.0.1, port 0; prints "PORT <n>" once listening and exits when stdin ends. The
first path segment picks the protocol and the second is the case number, which seeds everything
the answer holds, so a failing case can be replayed:
    /http/<n>   an HTTP/1.1 response built from a template (fixed length, chunked, gzip, a redirect
                to another case, odd headers and status lines), then mutated byte by byte
    /ws/<n>     a WebSocket upgrade (mutated in one case of eight), then a stream of frames
                (text, binary, fragments, control frames, bad lengths, bad UTF-8), mutated byte
                by byte, then the connection closes
Every connection is closed after its answer; nothing waits longer than a few seconds.
"""
import base64
import gzip
import hashlib
import random
import socket
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def mutate(rng, data, rate):
    """Flips, inserts, deletes and repeats bytes; cuts the end now and then."""
    out = bytearray(data)
    for _ in range(int(len(out) * rate) + rng.randrange(3)):
        if not out:
            break
        i = rng.randrange(len(out))
        kind = rng.randrange(6)
        if kind == 0:
            out[i] ^= 1 << rng.randrange(8)
        elif kind == 1:
            out[i] = rng.choice([0, 0x7F, 0x80, 0xFF, 0x0D, 0x0A, 0x3A, 0x20])
        elif kind == 2:
            out.insert(i, rng.randrange(256))
        elif kind == 3:
            del out[i]
        elif kind == 4:
            piece = out[i:i + rng.randrange(1, 16)]
            out[i:i] = piece * rng.randrange(1, 8)
        else:
            out[i:i] = rng.choice([b"\r\n", b"\r\n\r\n", b"0\r\n\r\n", b"Content-Length: 99999999\r\n",
                                   b"Transfer-Encoding: chunked\r\n", b"\xff\xfe", b"%s%n"])
    if rng.random() < 0.15:
        del out[rng.randrange(len(out) + 1):]
    return bytes(out)


def http_response(rng, case):
    body = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 10, 100, 5000])))
    if rng.random() < 0.3:
        body = ('{"case": %d, "list": [1, 2.5, "x", null, {"a": [true]}]}' % case).encode()
    status = rng.choice([b"200 OK", b"201 Created", b"204 No Content", b"304 Not Modified", b"404 Not Found",
                         b"500 Oops", b"302 Found", b"101 Switching Protocols", b"999 Odd", b"200"])
    headers = [b"Content-Type: " + rng.choice([b"text/plain; charset=utf-8", b"application/json",
                                                b"application/octet-stream", b"text/html; charset=x-unknown"])]
    form = rng.randrange(4)
    if form == 0:
        headers.append(b"Content-Length: %d" % len(body))
        payload = body
    elif form == 1:
        headers.append(b"Transfer-Encoding: chunked")
        cut = 0
        payload = b""
        while cut < len(body):
            size = rng.randrange(1, 300)
            payload += b"%x\r\n" % len(body[cut:cut + size]) + body[cut:cut + size] + b"\r\n"
            cut += size
        payload += b"0\r\n\r\n"
    elif form == 2:
        squeezed = gzip.compress(body)
        headers += [b"Content-Encoding: gzip", b"Content-Length: %d" % len(squeezed)]
        payload = squeezed
    else:
        payload = body  # ends when the connection closes
    if status.startswith(b"302"):
        headers.append(b"Location: /http/%d" % (case + 1))
    for _ in range(rng.randrange(4)):
        headers.append(rng.choice([b"Set-Cookie: a=b; Path=/; Max-Age=-1", b"X-Long: " + b"v" * 9000,
                                   b"X-Empty:", b": no-name", b"Set-Cookie: =; Domain=.", b"Vary: *",
                                   b"Content-Length: -1", b"X-Folded: a\r\n b"]))
    head = b"HTTP/1.1 " + status + b"\r\n" + b"\r\n".join(headers) + b"\r\n\r\n"
    return mutate(rng, head, 0.02) + mutate(rng, payload, 0.01)


def ws_frame(opcode, payload, fin=True, length=None):
    size = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | opcode])
    if size < 126:
        head += bytes([size])
    elif size < 65536:
        head += bytes([126]) + struct.pack(">H", size)
    else:
        head += bytes([127]) + struct.pack(">Q", size)
    return head + payload


def ws_stream(rng):
    out = b""
    for _ in range(rng.randrange(1, 12)):
        kind = rng.randrange(9)
        if kind == 0:
            out += ws_frame(1, "héllo wörld ✓".encode() * rng.randrange(1, 20))
        elif kind == 1:
            out += ws_frame(2, bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 125, 126, 70000]))))
        elif kind == 2:
            out += ws_frame(1, b"part one ", fin=False) + ws_frame(0, b"and two", fin=False) + ws_frame(0, b"!")
        elif kind == 3:
            out += ws_frame(9, b"ping") + ws_frame(10, b"pong")
        elif kind == 4:
            out += ws_frame(1, b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80")
        elif kind == 5:
            out += ws_frame(2, b"short", length=rng.choice([126, 70000, 2 ** 63 - 1]))
        elif kind == 6:
            out += ws_frame(rng.choice([3, 7, 11, 15]), b"reserved")
        elif kind == 7:
            out += ws_frame(8, struct.pack(">H", rng.choice([1000, 1005, 1006, 4000, 65535])) + b"bye")
        else:
            out += ws_frame(9, b"x" * 200)  # a control frame longer than 125 bytes
    return mutate(rng, out, 0.01)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data


def answer(conn):
    try:
        conn.settimeout(5)
        request = read_request(conn)
        if request is None:
            return
        parts = request.split(b" ", 2)[1].split(b"/") if b" " in request else []
        if len(parts) < 3 or not parts[2].split(b"?")[0].isdigit():
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        case = int(parts[2].split(b"?")[0])
        rng = random.Random(case * 7919 + (1 if parts[1] == b"ws" else 0))
        if parts[1] == b"http":
            conn.sendall(http_response(rng, case))
            return
        key = b""
        for line in request.split(b"\r\n"):
            if line.lower().startswith(b"sec-websocket-key:"):
                key = line.split(b":", 1)[1].strip()
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
        upgrade = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        if rng.randrange(8) == 0:
            upgrade = mutate(rng, upgrade, 0.03)
        conn.sendall(upgrade)
        conn.sendall(ws_stream(rng))
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=answer, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
