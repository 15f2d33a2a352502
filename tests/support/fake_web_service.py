#!/usr/bin/env python3
"""Loopback fake of the web service (API, OAuth, content host, IP check,
shortener) for the web client's tests. It shares no code with the client.

Three listeners on 127.0.0.1, each on a port of its own:
  http       plain HTTP
  https      TLS, certificate signed by a CA made for this run (ca.pem)
  untrusted  TLS, self-signed certificate that nobody trusts

A scenario (JSON object) holds "routes": "METHOD /path" (or "/path"; the query
is not part of the key) maps to a list of answers given in turn, the last one
repeated. An answer is an object with
  status     HTTP status (default 200); "reason" optional
  headers    list of [name, value], sent in this order
  body       text (UTF-8), or body_b64
  delay      seconds to wait before answering
  chunks     list of texts sent with chunked transfer coding instead of body,
             "chunk_delay" seconds apart
  redirect   a URL: status 302 (unless given) with this Location
  action     "silence" (no answer; held until the client leaves), "close"
             (closed without an answer) or "reset" (connection reset)
A path without a route gets 404 with the body "no such page".

Every request is recorded as it arrived: listener, method, target, headers in
order, raw head and body bytes (Base64).

Commands on stdin, one a line, each answered with "ok" on stdout:
  scenario <file>   load the answers; forget the counters and the record
  record <file>     write the record so far (a JSON list) to the file
Once listening it prints "ports <http> <https> <untrusted>" and ends when
stdin closes.
"""

import argparse
import base64
import os
import socket
import socketserver
import ssl
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_http_base import (REASONS, SCENARIO, receive, serve,  # noqa: E402
                            wait_for_client_to_leave)


def read_chunked(sock, buf):
    """The body of a chunked request, and what follows it."""
    body = b""
    while True:
        while b"\r\n" not in buf:
            buf = receive(sock, buf)
            if buf is None:
                return None, None
        size_line, buf = buf.split(b"\r\n", 1)
        size = int(size_line.split(b";")[0], 16)
        while len(buf) < size + 2:
            buf = receive(sock, buf)
            if buf is None:
                return None, None
        body, buf = body + buf[:size], buf[size + 2:]
        if size == 0:
            return body, buf


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        if self.server.context is not None:
            try:
                sock = self.server.context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused the certificate
        buf = b""
        while True:
            while b"\r\n\r\n" not in buf:
                buf = receive(sock, buf)
                if buf is None:
                    return
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.split(b"\r\n")
            words = lines[0].decode("latin-1").split(" ")
            if len(words) != 3:
                return
            method, target, version = words
            headers = []
            length = 0
            chunked = False
            for line in lines[1:]:
                name, _, value = line.decode("latin-1").partition(":")
                value = value.strip(" \t")
                headers.append([name, value])
                if name.lower() == "content-length":
                    length = int(value)
                if name.lower() == "transfer-encoding" and "chunked" in value.lower():
                    chunked = True
            if chunked:
                body, buf = read_chunked(sock, buf)
                if body is None:
                    return
            else:
                while len(buf) < length:
                    buf = receive(sock, buf)
                    if buf is None:
                        return
                body, buf = buf[:length], buf[length:]
            SCENARIO.keep({
                "listener": self.server.name,
                "method": method,
                "target": target,
                "headers": headers,
                "head_b64": base64.b64encode(head + b"\r\n\r\n").decode("ascii"),
                "body_b64": base64.b64encode(body).decode("ascii"),
            })
            if not self.answer(sock, SCENARIO.pick(method, target.split("?", 1)[0])):
                return

    def answer(self, sock, answer):
        """Sends one answer; False when the connection is done with."""
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        action = answer.get("action")
        if action == "reset":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
            return False
        if action == "silence":
            wait_for_client_to_leave(sock)
            return False
        if action == "close":
            return False
        status = int(answer.get("status", 302 if "redirect" in answer else 200))
        lines = ["HTTP/1.1 %d %s" % (status, answer.get("reason", REASONS.get(status, "Status")))]
        names = set()
        if "redirect" in answer:
            lines.append("Location: %s" % answer["redirect"])
            names.add("location")
        for name, value in answer.get("headers", []):
            lines.append("%s: %s" % (name, value))
            names.add(name.lower())
        try:
            if "chunks" in answer:
                lines.append("Transfer-Encoding: chunked")
                sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
                for piece in answer["chunks"]:
                    data = piece.encode("utf-8")
                    sock.sendall(b"%x\r\n%s\r\n" % (len(data), data))
                    time.sleep(float(answer.get("chunk_delay", 0.2)))
                sock.sendall(b"0\r\n\r\n")
                return True
            if "body_b64" in answer:
                payload = base64.b64decode(answer["body_b64"])
            else:
                payload = answer.get("body", "").encode("utf-8")
            if "content-length" not in names:
                lines.append("Content-Length: %d" % len(payload))
            sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + payload)
        except (OSError, ssl.SSLError):
            return False
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the certificates")
    args = parser.parse_args()
    serve(args.dir, "Quillon Test Web Service CA", Handler)


if __name__ == "__main__":
    main()
