#!/usr/bin/env python3
"""Loopback fake of an issue tracker's web forms, for the crash reporter's tests.

It shares no code with the reporter. Three listeners on 127.0.0.1:
  http       plain HTTP
  https      TLS with a certificate signed by a CA made for this run (ca.pem)
  untrusted  TLS with a self-signed certificate that nobody trusts

Answers come from a scenario (JSON object). Its "routes" map "METHOD /path"
(or just "/path"; the query is not part of the key) to a list of answers given
in turn, the last one repeated. An answer is an object with
  status   HTTP status (default 200), "reason" optional
  headers  list of [name, value], sent in order
  body     text (Latin-1), or body_b64
  action   "reset" (connection reset, no answer), "silence" (no answer; the
           connection is held until the client leaves) or "close" (closed
           without an answer)
A path without a route gets 404.

Every request is recorded as it arrived: method, target, headers in order,
raw head and body bytes (Base64), scheme and listener.

Commands on stdin, one a line, each answered with "ok" on stdout:
  scenario <file>   load the answers; forget the counters and the record
  record <file>     write the record so far (a JSON list) to the file
Once listening it prints "ports <http> <https> <untrusted>". It ends when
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_http_base import REASONS, SCENARIO, receive, serve, wait_for_client_to_leave  # noqa: E402


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        if self.server.context is not None:
            try:
                sock = self.server.context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate
        buf = b""
        while True:
            while b"\r\n\r\n" not in buf:
                buf = receive(sock, buf)
                if buf is None:
                    return
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.split(b"\r\n")
            parts = lines[0].decode("latin-1").split(" ")
            if len(parts) != 3:
                return
            method, target, version = parts
            headers = []
            length = 0
            for line in lines[1:]:
                name, _, value = line.decode("latin-1").partition(":")
                value = value.strip(" \t")
                headers.append([name, value])
                if name.lower() == "content-length":
                    length = int(value)
            while len(buf) < length:
                buf = receive(sock, buf)
                if buf is None:
                    return
            body, buf = buf[:length], buf[length:]
            SCENARIO.keep({
                "listener": self.server.name,
                "method": method,
                "target": target,
                "version": version,
                "headers": headers,
                "head_b64": base64.b64encode(head + b"\r\n\r\n").decode("ascii"),
                "body_b64": base64.b64encode(body).decode("ascii"),
            })
            answer = SCENARIO.pick(method, target.split("?", 1)[0])
            action = answer.get("action")
            if action == "reset":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                return
            if action == "silence":
                wait_for_client_to_leave(sock)
                return
            if action == "close":
                return
            status = int(answer.get("status", 200))
            if "body_b64" in answer:
                payload = base64.b64decode(answer["body_b64"])
            else:
                payload = answer.get("body", "").encode("latin-1")
            out = ["HTTP/1.1 %d %s" % (status, answer.get("reason", REASONS.get(status, "Status")))]
            names = set()
            for name, value in answer.get("headers", []):
                out.append("%s: %s" % (name, value))
                names.add(name.lower())
            if "content-length" not in names:
                out.append("Content-Length: %d" % len(payload))
            try:
                sock.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + payload)
            except (OSError, ssl.SSLError):
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the certificates")
    args = parser.parse_args()
    serve(args.dir, "Quillon Test Tracker CA", Handler)


if __name__ == "__main__":
    main()
