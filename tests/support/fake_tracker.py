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
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading

REASONS = {200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently",
           302: "Found", 303: "See Other", 307: "Temporary Redirect",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
           404: "Not Found", 500: "Internal Server Error", 503: "Service Unavailable"}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.counters = {}
        self.record = []
        self.stopping = threading.Event()

    def load(self, path):
        with open(path, "r", encoding="utf-8") as f:
            scenario = json.load(f)
        with self.lock:
            self.routes = scenario.get("routes", {})
            self.counters = {}
            self.record = []

    def answer_for(self, method, path):
        with self.lock:
            for key in (method + " " + path, path):
                answers = self.routes.get(key)
                if answers:
                    n = self.counters.get(key, 0)
                    self.counters[key] = n + 1
                    return answers[min(n, len(answers) - 1)]
        return {"status": 404, "body": "no such page"}

    def add(self, entry):
        with self.lock:
            self.record.append(entry)

    def dump(self, path):
        with self.lock:
            data = json.dumps(self.record)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(data)
        os.replace(path + ".part", path)


STATE = State()


def read_more(sock, buf):
    try:
        chunk = sock.recv(65536)
    except (OSError, ssl.SSLError):
        return None
    if not chunk:
        return None
    return buf + chunk


def hold_until_client_leaves(sock):
    sock.settimeout(0.2)
    while not STATE.stopping.is_set():
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return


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
                buf = read_more(sock, buf)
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
                buf = read_more(sock, buf)
                if buf is None:
                    return
            body, buf = buf[:length], buf[length:]
            STATE.add({
                "listener": self.server.name,
                "method": method,
                "target": target,
                "version": version,
                "headers": headers,
                "head_b64": base64.b64encode(head + b"\r\n\r\n").decode("ascii"),
                "body_b64": base64.b64encode(body).decode("ascii"),
            })
            answer = STATE.answer_for(method, target.split("?", 1)[0])
            action = answer.get("action")
            if action == "reset":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                return
            if action == "silence":
                hold_until_client_leaves(sock)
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


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, context):
        self.name = name
        self.context = context
        super().__init__(("127.0.0.1", 0), Handler)


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """A CA for this run, a server certificate it signs, and one it does not."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillon Test Tracker CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
            cwd=folder)
    openssl("req", "-x509", *ec, "-keyout", "other.key", "-out", "other.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
            cwd=folder)


def context_for(folder, cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert), os.path.join(folder, key))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the certificates")
    args = parser.parse_args()
    make_certificates(args.dir)

    servers = [Server("http", None),
               Server("https", context_for(args.dir, "server.pem", "server.key")),
               Server("untrusted", context_for(args.dir, "other.pem", "other.key"))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports %d %d %d" % tuple(s.server_address[1] for s in servers), flush=True)

    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "scenario":
            STATE.load(argument)
        elif command == "record":
            STATE.dump(argument)
        print("ok", flush=True)
    STATE.stopping.set()
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
