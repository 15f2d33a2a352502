"""What the loopback HTTP fakes of the tests share: the scenario of answers
and the record of requests, the socket helpers, this run's certificates and
the request handler (answers: status, reason, headers, body or body_b64,
delay, chunks with chunk_delay, redirect, action, close_after, fill, echo)
and the serving loop.

A fake runs three listeners on 127.0.0.1 (plain HTTP, TLS with a certificate
signed by a CA made for this run, TLS with a self-signed certificate nobody
trusts), prints "ports <http> <https> <untrusted>" once listening, and takes
commands on stdin, each answered with "ok": "scenario <file>" loads the
answers and forgets the counters and the record, "record <file>" writes the
record so far. It ends when stdin closes.
"""

import base64
import html
import json
import os
import re
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

REASONS = {200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently",
           302: "Found", 303: "See Other", 307: "Temporary Redirect",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
           404: "Not Found", 409: "Conflict", 500: "Internal Server Error",
           503: "Service Unavailable"}


class Scenario:
    """The answers per route, given in turn (the last repeated), and every
    request kept as it arrived."""

    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.turns = {}
        self.requests = []
        self.ending = threading.Event()

    def load(self, path):
        with open(path, "r", encoding="utf-8") as f:
            data = json.load(f)
        with self.lock:
            self.routes = data.get("routes", {})
            self.turns = {}
            self.requests = []

    def pick(self, method, path):
        with self.lock:
            for key in (method + " " + path, path):
                answers = self.routes.get(key)
                if answers:
                    turn = self.turns.get(key, 0)
                    self.turns[key] = turn + 1
                    return answers[min(turn, len(answers) - 1)]
        return {"status": 404, "body": "no such page"}

    def keep(self, entry):
        with self.lock:
            self.requests.append(entry)

    def write(self, path):
        with self.lock:
            text = json.dumps(self.requests)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".part", path)


SCENARIO = Scenario()


def receive(sock, buf):
    """buf with what the client sent next, or None when it left."""
    try:
        data = sock.recv(65536)
    except (OSError, ssl.SSLError):
        return None
    return buf + data if data else None


def wait_for_client_to_leave(sock):
    sock.settimeout(0.2)
    while not SCENARIO.ending.is_set():
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return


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
            if not self.answer(sock, SCENARIO.pick(method, target.split("?", 1)[0]), body):
                return

    def answer(self, sock, answer, request_body=b""):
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
            if "fill" in answer:
                return send_fill(sock, lines, int(answer["fill"]), bool(answer.get("chunked")))
            if "body_b64" in answer:
                payload = base64.b64decode(answer["body_b64"])
            else:
                payload = answer.get("body", "").encode("utf-8")
            if answer.get("echo"):
                payload = echo(payload, request_body)
            if "content-length" not in names:
                lines.append("Content-Length: %d" % len(payload))
            sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + payload)
        except (OSError, ssl.SSLError):
            return False
        return not answer.get("close_after")


def request_fields(body):
    """The fields of a request body: a JSON object's members or form pairs.
    A body that is no UTF-8 is read as Latin-1, as a server would."""
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        text = body.decode("latin-1")
    try:
        data = json.loads(text)
        if isinstance(data, dict):
            return {k: v if isinstance(v, str) else json.dumps(v) for k, v in data.items()}
    except ValueError:
        pass
    return dict(urllib.parse.parse_qsl(text, keep_blank_values=True))


def echo_shapes(value):
    """The shapes in which real encoders write value, by filter name."""
    quoted = urllib.parse.quote(value, safe="")
    escaped = json.dumps(value)[1:-1]
    return {
        "": value,
        "|upper": value.upper(),
        # percent-encoding: QUrl::toPercentEncoding, in lower-case hex, and
        # the bare sets of Python's quote and quote_plus and of
        # encodeURIComponent
        "|url": quoted,
        "|urllower": re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), quoted),
        "|quote": urllib.parse.quote(value),
        "|quoteplus": urllib.parse.quote_plus(value),
        "|component": urllib.parse.quote(value, safe="!~*'()"),
        "|json": escaped,
        # .NET's and Jackson's escapes of non-ASCII are upper-case hex
        "|jsonupper": re.sub(r"\\u[0-9a-f]{4}", lambda m: "\\u" + m.group(0)[2:].upper(), escaped),
        "|xml": html.escape(value),
        "|base64": base64.b64encode(value.encode("utf-8")).decode("ascii"),
        "|base64url": base64.urlsafe_b64encode(value.encode("utf-8")).decode("ascii").rstrip("="),
        "|unicode": "".join("\\u%04x" % ord(c) for c in value),
    }


def echo(payload, request_body):
    """payload with each {{name}} replaced by that field of the request as
    it was sent and {{name|shape}} by one of echo_shapes; the field
    "username:password" joins those two as a Basic credential does."""
    text = payload.decode("utf-8")
    fields = request_fields(request_body)
    if "username" in fields and "password" in fields:
        fields["username:password"] = fields["username"] + ":" + fields["password"]
    for name, value in fields.items():
        for shape, form in echo_shapes(value).items():
            text = text.replace("{{%s%s}}" % (name, shape), form)
    return text.encode("utf-8")


def send_fill(sock, lines, size, chunked):
    """A body of size bytes "x" (chunked: in 64 KiB chunks; size -1: chunks
    without end until the client leaves). True when the connection goes on."""
    piece = b"x" * 65536
    if chunked or size < 0:
        lines.append("Transfer-Encoding: chunked")
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        left = size
        while left != 0 and not SCENARIO.ending.is_set():
            data = piece if left < 0 else piece[:left]
            sock.sendall(b"%x\r\n%s\r\n" % (len(data), data))
            if left > 0:
                left -= len(data)
        sock.sendall(b"0\r\n\r\n")
        return True
    lines.append("Content-Length: %d" % size)
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
    left = size
    while left > 0 and not SCENARIO.ending.is_set():
        data = piece[:left]
        sock.sendall(data)
        left -= len(data)
    return True


def run_openssl(folder, *args):
    subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, ca_name):
    """This run's CA, a server certificate it signs (server.pem), and a
    self-signed one (stranger.pem)."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_openssl(folder, "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=" + ca_name,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run_openssl(folder, "req", *key, "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run_openssl(folder, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
                "-days", "2", "-extfile", "server.ext")
    run_openssl(folder, "req", "-x509", *key, "-keyout", "stranger.key",
                "-out", "stranger.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost")


def tls(folder, cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert), os.path.join(folder, key))
    return context


class Listener(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, context, handler):
        self.name = name
        self.context = context
        super().__init__(("127.0.0.1", 0), handler)


def serve(folder, ca_name, handler):
    """Makes the certificates in folder, listens, and runs the command loop
    on stdin until it closes."""
    make_certificates(folder, ca_name)
    listeners = [Listener("http", None, handler),
                 Listener("https", tls(folder, "server.pem", "server.key"), handler),
                 Listener("untrusted", tls(folder, "stranger.pem", "stranger.key"), handler)]
    for listener in listeners:
        threading.Thread(target=listener.serve_forever, daemon=True).start()
    print("ports %d %d %d" % tuple(l.server_address[1] for l in listeners), flush=True)

    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "scenario":
            SCENARIO.load(argument)
        elif command == "record":
            SCENARIO.write(argument)
        print("ok", flush=True)
    # The client is going away: answers still waiting end now, and the
    # listeners' threads end with the process rather than after their
    # half-second polls one by one.
    SCENARIO.ending.set()
