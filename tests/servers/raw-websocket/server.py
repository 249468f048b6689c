"""Loopback WebSocket peer that writes frames byte by byte, faults included (python3, standard
library only), for what a well-behaved server library never sends.

    python3 server.py
Listens on 127.0.0.1, port 0; prints "PORT <n>" once listening and exits when stdin ends. Every
path upgrades (selecting no subprotocol), then:
    /burst/<n>        n text messages "m0".."m<n-1>" in one write
    /text/<hex>       one unmasked text frame holding the given bytes
    /fragments/<hex>/<hex>...  one text message, a fragment per hex part
    /masked           a masked text frame "masked"
    /huge-length      a binary frame header declaring 2^63 - 1 bytes, then 1 MiB of them
    /endless          a text message in 1 MiB fragments that never ends (bounded at 256 MiB)
    /binary/<bytes>   one binary message of that many bytes, written in 1 MiB frames
    /flood/<ms>       text messages of 10 digits, "0000000000", "0000000001", ..., as fast as the
                      socket takes them for <ms> milliseconds, then "end <count>"
    /upgrades         a text message: how many upgrades came before this one, as a number
    /last-close       a text message: the close code the connection upgraded just before this one
                      sent (or "none"), once it has closed
    /release          lets the answer to /hold go
    /rsv              a text frame "hi" with RSV1 set (no extension was agreed)
    /opcode/<n>       a final frame with opcode n (3-7 and 11-15 are reserved), empty
    /garbage          bytes that are no frame ("garbage\r\n": RSV bits set, a reserved opcode)
    /reset            0.2 s after the upgrade, a reset (RST) instead of a close
    /no-handshake     reads the request and never answers it (until the client leaves)
Except /hold: a plain HTTP request answered with an empty script once /release was opened (at the
latest after 60 s), so that a browser page keeps loading until its script is done.
The server answers a client's close frame with its own and records the code.
"""
import base64
import hashlib
import socket
import struct
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MIB = 1024 * 1024
ENDLESS_LIMIT = 256 * MIB

lock = threading.Lock()
released = threading.Event()
upgrades = 0
previous_peer = None


def frame(opcode, payload, fin=True, mask=None):
    head = bytes([(0x80 if fin else 0) | opcode])
    mask_bit = 0x80 if mask else 0
    if len(payload) < 126:
        head += bytes([mask_bit | len(payload)])
    elif len(payload) < 65536:
        head += bytes([mask_bit | 126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([mask_bit | 127]) + struct.pack(">Q", len(payload))
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        head += mask
    return head + payload


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk or len(data) > 65536:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def upgrade(conn, head):
    key = ""
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            key = value.strip()
    accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
    conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())


class Peer:
    """One connection: frames go out whole under a lock; a reader thread takes the client's
    frames (always masked), records a close, answers it and stops the sending."""

    def __init__(self, conn, rest):
        self.conn = conn
        self.buf = rest
        self.close_code = "none"
        self.send_lock = threading.Lock()
        self.closed = threading.Event()
        self.reader = threading.Thread(target=self.until_close, daemon=True)
        self.reader.start()

    def send(self, data):
        if self.closed.is_set():
            return False
        with self.send_lock:
            self.conn.sendall(data)
        return True

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def until_close(self):
        try:
            while True:
                b0, b1 = self.need(2)
                length = b1 & 0x7F
                if length == 126:
                    length = struct.unpack(">H", self.need(2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", self.need(8))[0]
                mask = self.need(4) if b1 & 0x80 else b"\0\0\0\0"
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.need(length)))
                if b0 & 0x0F == 8:
                    if len(payload) >= 2:
                        self.close_code = str(struct.unpack(">H", payload[:2])[0])
                    self.closed.set()
                    with self.send_lock:
                        self.conn.sendall(frame(8, payload[:2]))
                    return
        except (EOFError, OSError):
            pass
        self.closed.set()


def send_endless(peer):
    chunk = b"e" * MIB
    sent = 0
    while sent < ENDLESS_LIMIT and peer.send(frame(1 if sent == 0 else 0, chunk, fin=False)):
        sent += MIB


def send_binary(peer, size):
    parts = [b"b" * min(MIB, size - at) for at in range(0, size, MIB)] or [b""]
    for i, part in enumerate(parts):
        peer.send(frame(2 if i == 0 else 0, part, fin=i == len(parts) - 1))


def send_flood(peer, milliseconds):
    """Frames go out in blocks, so the peer writes far faster than a client's script can read."""
    block = 4096
    sent = 0
    end = time.monotonic() + milliseconds / 1000
    while time.monotonic() < end:
        if not peer.send(b"".join(b"\x81\x0a%010d" % i for i in range(sent, sent + block))):
            return
        sent += block
    peer.send(frame(1, b"end %d" % sent))


def close_code_of(peer):
    """A client reports its close before this side may have read its close frame: the peer gets
    up to 10 s to close."""
    if peer is None:
        return "none"
    peer.closed.wait(10)
    return peer.close_code


def serve(conn):
    global upgrades, previous_peer
    with conn:
        head, rest = read_head(conn)
        if head is None:
            return
        path = head.split(" ")[1] if " " in head else "/"
        parts = path.strip("/").split("/")
        if parts[0] == "hold":
            released.wait(60)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nContent-Length: 0\r\n"
                         b"Connection: close\r\n\r\n")
            return
        if parts[0] == "release":
            released.set()
        if parts[0] == "no-handshake":
            while conn.recv(4096):
                pass
            return
        upgrade(conn, head)
        peer = Peer(conn, rest)
        with lock:
            seen, upgrades = upgrades, upgrades + 1
            before, previous_peer = previous_peer, peer
        try:
            if parts[0] == "burst":
                peer.send(b"".join(frame(1, b"m%d" % i) for i in range(int(parts[1]))))
            elif parts[0] == "text":
                peer.send(frame(1, bytes.fromhex(parts[1])))
            elif parts[0] == "fragments":
                pieces = [bytes.fromhex(p) for p in parts[1:]]
                peer.send(b"".join(frame(1 if i == 0 else 0, p, fin=i == len(pieces) - 1)
                                   for i, p in enumerate(pieces)))
            elif parts[0] == "masked":
                peer.send(frame(1, b"masked", mask=b"\x01\x02\x03\x04"))
            elif parts[0] == "huge-length":
                peer.send(b"\x82\x7f" + struct.pack(">Q", 2**63 - 1) + b"x" * MIB)
            elif parts[0] == "endless":
                send_endless(peer)
            elif parts[0] == "binary":
                send_binary(peer, int(parts[1]))
            elif parts[0] == "flood":
                send_flood(peer, int(parts[1]))
            elif parts[0] == "upgrades":
                peer.send(frame(1, str(seen).encode()))
            elif parts[0] == "last-close":
                peer.send(frame(1, close_code_of(before).encode()))
            elif parts[0] == "rsv":
                peer.send(b"\xc1\x02hi")
            elif parts[0] == "opcode":
                peer.send(bytes([0x80 | int(parts[1]), 0]))
            elif parts[0] == "garbage":
                peer.send(b"garbage\r\n")
            elif parts[0] == "reset":
                time.sleep(0.2)
                # The reader's recv holds the socket open: it is woken first (SHUT_RD sends
                # nothing), so that the close with a zero linger time resets the connection.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.shutdown(socket.SHUT_RD)
                peer.reader.join(5)
                conn.close()
                return
        except OSError:
            pass
        peer.reader.join(30)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()  # ends with the test that started this server, however it ends


if __name__ == "__main__":
    main()
