#!/usr/bin/env python3
"""A tunnelled-RTMP (RTMPT) endpoint that bridges each session to a plain
RTMP server over TCP, for the HTTP tunnel tests. Shares no code with the
program.

usage: rtmpt_bridge.py PORTFILE LOGFILE UPSTREAM [MODE [LISTEN]]
UPSTREAM is a port on 127.0.0.1 or HOST:PORT; LISTEN is HOST:PORT (default
127.0.0.1 and a free port). Writes its port to PORTFILE and one JSON line
per request to LOGFILE (method, path, headers, body as hex). Requests:
  POST /open/1/           -> "<session id>\\n"
  POST /send/<id>/<n>/    -> body forwarded upstream; answer: interval byte
                             and whatever upstream sent meanwhile
  POST /idle/<id>/<n>/    -> answer: interval byte and what upstream sent
MODE changes the answers:
  normal        interval byte 0x01
  firstbyte=N   interval byte N
  split         each answer carries at most half of what is waiting
  fail=K        the K-th send or idle request answers HTTP 500
  stall=K       the K-th send or idle request is never answered
  big=N         every send or idle answer carries N bytes 0x05 after the
                interval byte instead of what upstream sent
  announce=N    every send or idle answer announces N bytes, sends 64 KiB
                of them and stalls
  endless       every send or idle answer is chunked and never ends (1 MiB
                chunks of 0x05 after the interval byte, as fast as the client
                takes them, until it leaves); the bytes each such answer got
                rid of are appended to the log's name + ".sent", a line each
  stallfile     while a file named LOGFILE + ".stall" exists, send and idle
                requests wait for it to go before they are answered (a send
                is forwarded first)
  quickstall    as stallfile, but a send is answered at once with what
                upstream sent so far, and without Nagle's delay (a client
                that sends one message per request is not held at each)
  dropkept      a send on a kept connection (not the connection's first
                request) is forwarded upstream, then the connection is closed
                without an answer
Stops when its standard input closes.
"""
import json
import os
import socket
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

portfile, logfile, upstream = sys.argv[1], sys.argv[2], sys.argv[3]
upstream_host, _, upstream_port = upstream.rpartition(":")
upstream_host, upstream_port = upstream_host or "127.0.0.1", int(upstream_port)
mode = sys.argv[4] if len(sys.argv) > 4 else "normal"
listen_host, _, listen_port = (sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1:0").rpartition(":")
sessions = {}
lock = threading.Lock()
counter = [0]


class Session:
    def __init__(self):
        self.sock = socket.create_connection((upstream_host, upstream_port))
        self.pending = bytearray()
        self.cond = threading.Condition()
        threading.Thread(target=self.pump, daemon=True).start()

    def pump(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            with self.cond:
                if not data:
                    self.cond.notify_all()
                    return
                self.pending += data
                self.cond.notify_all()

    def take(self, wait):
        with self.cond:
            if not self.pending:
                self.cond.wait(wait)
            if not self.pending:
                return b""
            n = len(self.pending)
            if mode == "split" and n > 1:
                n = n // 2
            out = bytes(self.pending[:n])
            del self.pending[:n]
            return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/x-fcs")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        served = getattr(self, "served", 0)  # earlier requests on this connection
        self.served = served + 1
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with lock:
            with open(logfile, "a") as f:
                f.write(json.dumps({"path": self.path, "headers": dict(self.headers.items()),
                                    "body": body.hex()}) + "\n")
        parts = [p for p in self.path.split("/") if p]
        if parts[:1] == ["open"]:
            sid = uuid.uuid4().hex[:12]
            sessions[sid] = Session()
            self.answer(200, (sid + "\n").encode())
            return
        if len(parts) != 3 or parts[1] not in sessions:
            self.answer(404, b"")
            return
        with lock:
            counter[0] += 1
            nth = counter[0]
        if mode == "fail=%d" % nth:
            self.answer(500, b"")
            return
        if mode == "stall=%d" % nth:
            time.sleep(3600)
            return
        if mode.startswith("big="):
            try:
                self.answer(200, b"\x01" + b"\x05" * int(mode.split("=")[1]))
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client refused it part-way
            return
        if mode.startswith("announce="):
            self.send_response(200)
            self.send_header("Content-Type", "application/x-fcs")
            self.send_header("Content-Length", mode.split("=")[1])
            self.end_headers()
            self.wfile.write(b"\x01" + b"\x05" * 65535)
            self.wfile.flush()
            time.sleep(3600)
            return
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/x-fcs")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            piece = b"\x05" * (1 << 20)
            block = b"%x\r\n%s\r\n" % (len(piece), piece) * 8  # built once: as fast as the socket takes it
            sent = 0
            try:
                self.wfile.write(b"1\r\n\x01\r\n")
                while True:
                    self.connection.sendall(block)
                    sent += len(block)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client refused it part-way
            with lock:
                with open(logfile + ".sent", "a") as f:
                    f.write("%d\n" % sent)
            self.close_connection = True
            return
        s = sessions[parts[1]]
        if parts[0] == "send" and body:
            s.sock.sendall(body)
        if mode == "dropkept" and parts[0] == "send" and served > 0:
            self.close_connection = True
            return
        if mode in ("stallfile", "quickstall"):
            while os.path.exists(logfile + ".stall"):
                time.sleep(0.05)
        quick = mode == "quickstall" and parts[0] == "send"
        data = s.take(0 if quick else 0.3 if parts[0] == "send" else 0.5)
        first = 1
        if mode.startswith("firstbyte="):
            first = int(mode.split("=")[1])
        self.answer(200, bytes([first]) + data)


def main():
    Handler.disable_nagle_algorithm = mode == "quickstall"
    srv = ThreadingHTTPServer((listen_host, int(listen_port)), Handler)
    srv.daemon_threads = True
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.server_address[1]))
    os.rename(tmp, portfile)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
