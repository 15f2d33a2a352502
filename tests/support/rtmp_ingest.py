#!/usr/bin/env python3
"""A small RTMP ingest for the connection tests, written from the protocol
alone (no code shared with the program).

usage: rtmp_ingest.py PORTFILE [FLAG | KEY=VALUE ...]
Listens on 127.0.0.1 (free port written to PORTFILE), or on the addresses
listen= names, and serves every connection at once, each on a thread of
its own (a multi-quality start opens several together). Next to PORTFILE
it writes:
  log.jsonl  one JSON line per message received (chunk header fields,
             "fmt" that of the message's first chunk,
             absolute time, and the AMF0 values of commands and data;
             media messages also "wall", the time of day they arrived),
             plus {"event": ...} lines for what it did
  out.flv    the audio, video and metadata received, as FLV, of the
             connection accepted last
  connN.flv  the same for the N-th published connection alone (N from 1)
Behaviour (defaults give a plain, well-behaved server):
  s0=N           version byte of the reply (3)
  s2=bad|head    S2 differs from C1 at byte 100 | in bytes 0..7 only
  extra          sends a first message right behind S0 S1 S2
  hsdelay=S      waits S seconds before the handshake reply
  connecttx=N    transaction id of the connect "_result" (1)
  chunk0         sends Set Chunk Size 0 before the connect answer
  login=PASS     expects the challenge login with this password
  nochallenge    does not send setChallenge
  streamid=X     createStream answer id ("nan" and "big" allowed; 1)
  createtx=N     createStream answer transaction id (the request's)
  mute=CMD       never answers command CMD
  late=CMD:S     answers command CMD after S seconds
  split          every answer goes out in two writes 0.3 s apart
  publishchunk=N on the first video message: Set Chunk Size N, a long
                 onStatus and a ping request (split in two writes)
  listen=A:P,... listens on these addresses instead (fixed ports need a
                 private network namespace); PORTFILE gets the first port
  refuse=A:P,... of those, the ones that close every connection at once
  ping           the connect answer also carries a ping request
  badname[=A:P,...] refuses every publish (on these listeners only) with
                 an onStatus of level "error", NetStream.Publish.BadName,
                 and keeps the connection open
Player-side requests: AMF3 commands (type 17) are logged and answered like
AMF0 ones ("play" with onStatus, "receiveAudio" not at all); a shared-object
message (type 19), "echoData" and "recData" are answered with a type 19
message, "getCluster3" with a "_result".
On command, while media arrives: a file named "drop" next to PORTFILE
makes the ingest close the connection at the next media message (the file
is removed, {"event": "dropped"} logged); while a file named "stall" is
there the ingest stops reading that connection ({"event": "stalled"}).
Every connection is logged first as {"event": "accepted", "addr", "port",
"kind": "rtmp" | "http", "refused"}; a connection whose first bytes are an
HTTP request gets "404 Not Found" and is closed (no tunnel is served), on
a refused listener too, so that the client has no reason to repeat it.
Stops when its standard input closes or on SIGTERM.
"""
import hashlib
import json
import math
import os
import socket
import struct
import sys
import threading
import time


# ---- AMF0 ----

def amf_decode(b, i):
    t = b[i]
    i += 1
    if t == 0:
        return struct.unpack(">d", b[i:i + 8])[0], i + 8
    if t == 1:
        return bool(b[i]), i + 1
    if t == 2:
        n = struct.unpack(">H", b[i:i + 2])[0]
        return b[i + 2:i + 2 + n].decode("utf-8"), i + 2 + n
    if t in (3, 8):
        if t == 8:
            i += 4
        obj = []
        while True:
            n = struct.unpack(">H", b[i:i + 2])[0]
            i += 2
            if n == 0 and b[i] == 9:
                return {"_props": obj}, i + 1
            key = b[i:i + n].decode("utf-8")
            i += n
            v, i = amf_decode(b, i)
            obj.append([key, v])
    if t in (5, 6):
        return None, i
    if t == 10:
        n = struct.unpack(">I", b[i:i + 4])[0]
        i += 4
        out = []
        for _ in range(n):
            v, i = amf_decode(b, i)
            out.append(v)
        return out, i
    raise ValueError("AMF0 marker %d" % t)


def amf_values(b):
    out, i = [], 0
    while i < len(b):
        try:
            v, j = amf_decode(b, i)
        except (struct.error, IndexError):
            # Bytes that are no whole value (a request's zero padding).
            out.append({"_rest": list(b[i:])})
            break
        out.append(v)
        i = j
    return out


def amf_encode(v):
    if v is None:
        return b"\x05"
    if isinstance(v, bool):
        return b"\x01" + bytes([1 if v else 0])
    if isinstance(v, (int, float)):
        return b"\x00" + struct.pack(">d", float(v))
    if isinstance(v, str):
        e = v.encode("utf-8")
        return b"\x02" + struct.pack(">H", len(e)) + e
    if isinstance(v, dict):
        out = b"\x03"
        for k, x in v.items():
            e = k.encode("utf-8")
            out += struct.pack(">H", len(e)) + e + amf_encode(x)
        return out + b"\x00\x00\x09"
    raise TypeError(type(v))


def jsonable(v):
    if isinstance(v, float) and not math.isfinite(v):
        return str(v)
    if isinstance(v, list):
        return [jsonable(x) for x in v]
    if isinstance(v, dict):
        return {k: jsonable(x) for k, x in v.items()}
    return v


# ---- one connection ----

class Dropped(Exception):
    pass


PUBLISHED = [0]  # published connections so far; under SHARED
# Held while a line goes to log.jsonl, a connection is numbered or out.flv
# changes hands: the connections' threads share them.
SHARED = threading.Lock()
OUT_FLV = {"owner": None}  # the session whose media out.flv takes


class Session:
    def __init__(self, conn, opts, outdir, listener=""):
        self.conn = conn
        self.listener = listener
        self.opts = opts
        self.outdir = outdir
        self.buf = bytearray()
        self.at = 0  # read position in buf
        self.in_chunk = 128
        self.out_chunk = 128
        self.prev = {}  # csid -> [ts_field, length, type, sid, abs]
        self.partial = {}  # csid -> bytes gathered
        self.first_fmt = {}  # csid -> header format of the message's first chunk
        self.log = open(os.path.join(outdir, "log.jsonl"), "a", buffering=1)
        with SHARED:
            self.flv = open(os.path.join(outdir, "out.flv"), "wb")
            self.flv.write(b"FLV\x01\x05\x00\x00\x00\x09" + b"\x00" * 4)
            OUT_FLV["owner"] = self
        self.published = False
        self.own_flv = None
        self.challenge = "c0ffee-\u00e9t\u00e9"
        self.session_id = 4321.0

    def event(self, **kw):
        self.log_line(kw)

    def log_line(self, rec):
        line = json.dumps(rec) + "\n"
        with SHARED:
            self.log.write(line)

    def read(self, n):
        # The buffer is cut only when more arrives: slicing it on every
        # small chunk would copy it over and over and make this end, not
        # the sender, set the pace of a fast stream.
        while len(self.buf) - self.at < n:
            d = self.conn.recv(65536)
            if not d:
                raise EOFError
            del self.buf[:self.at]
            self.at = 0
            self.buf += d
        out = bytes(self.buf[self.at:self.at + n])
        self.at += n
        return out

    def send(self, data, split=None):
        if split is None:
            split = "split" in self.opts
        if split and len(data) > 1:
            half = len(data) // 2
            self.conn.sendall(data[:half])
            time.sleep(0.3)
            self.conn.sendall(data[half:])
        else:
            self.conn.sendall(data)

    def message(self, csid, mtype, body, sid=0, ts=0):
        """One message at the current outgoing chunk size."""
        out = bytes([csid]) + struct.pack(">I", ts)[1:] + struct.pack(">I", len(body))[1:] + bytes([mtype])
        out += struct.pack("<I", sid)
        for k in range(0, len(body), self.out_chunk):
            if k:
                out += bytes([0xC0 | csid])
            out += body[k:k + self.out_chunk]
        return out

    def command(self, *values, sid=0, csid=3):
        return self.message(csid, 20, b"".join(amf_encode(v) for v in values), sid)

    def handshake(self):
        c0c1 = self.read(1537)
        self.event(event="c0c1", version=c0c1[0], c1head=list(c0c1[1:37]))
        if "hsdelay" in self.opts:
            time.sleep(float(self.opts["hsdelay"]))
        s1 = bytes(8) + os.urandom(1528)
        s2 = bytearray(c0c1[1:])
        if self.opts.get("s2") == "bad":
            s2[100] ^= 0xFF
        elif self.opts.get("s2") == "head":
            for k in range(8):
                s2[k] ^= 0x5A
        reply = bytes([int(self.opts.get("s0", 3))]) + s1 + bytes(s2)
        if "extra" in self.opts:
            reply += self.message(2, 1, struct.pack(">I", 4096))
        self.send(reply)
        c2 = self.read(1536)
        self.event(event="c2", echoes_s1=(c2[8:] == s1[8:]), time=list(c2[:8]))

    def next_message(self):
        while True:
            b0 = self.read(1)[0]
            fmt, csid = b0 >> 6, b0 & 0x3F
            if csid == 0:
                csid = 64 + self.read(1)[0]
            elif csid == 1:
                lo, hi = self.read(2)
                csid = 64 + lo + 256 * hi
            prev = self.prev.get(csid, [0, 0, 0, 0, 0])
            if fmt == 0:
                h = self.read(11)
                ts = int.from_bytes(h[0:3], "big")
                prev = [ts, int.from_bytes(h[3:6], "big"), h[6], struct.unpack("<I", h[7:11])[0], 0]
            elif fmt == 1:
                h = self.read(7)
                prev = [int.from_bytes(h[0:3], "big"), int.from_bytes(h[3:6], "big"), h[6], prev[3], prev[4]]
            elif fmt == 2:
                h = self.read(3)
                prev = [int.from_bytes(h[0:3], "big")] + prev[1:]
            if fmt != 3 and prev[0] == 0xFFFFFF:
                ext = struct.unpack(">I", self.read(4))[0]
                self.event(event="extended_timestamp", value=ext)
            gathered = self.partial.get(csid, b"")
            if not gathered:
                prev[4] = prev[0] if fmt == 0 else prev[4] + prev[0]
                self.first_fmt[csid] = fmt
            self.prev[csid] = prev
            take = min(self.in_chunk, prev[1] - len(gathered))
            gathered += self.read(take)
            if len(gathered) < prev[1]:
                self.partial[csid] = gathered
                continue
            self.partial[csid] = b""
            return {"fmt": self.first_fmt[csid], "csid": csid, "ts": prev[0], "len": prev[1], "type": prev[2],
                    "sid": prev[3], "abs": prev[4]}, gathered

    def flv_tag(self, mtype, abs_time, body):
        hdr = bytes([mtype]) + struct.pack(">I", len(body))[1:] + struct.pack(">I", abs_time & 0xFFFFFF)[1:]
        hdr += bytes([(abs_time >> 24) & 0xFF]) + b"\x00\x00\x00"
        tag = hdr + body + struct.pack(">I", len(hdr) + len(body))
        with SHARED:
            mine = OUT_FLV["owner"] is self
        for f in (self.flv if mine else None, self.own_flv):
            if f:
                f.write(tag)
                f.flush()

    def answer(self, name, data):
        if self.opts.get("mute") == name:
            return
        late = self.opts.get("late", "")
        if late.startswith(name + ":"):
            time.sleep(float(late.split(":")[1]))
        self.send(data)

    def on_command(self, h, vals):
        name = vals[0] if vals else None
        tx = vals[1] if len(vals) > 1 else 0
        if name == "connect":
            pre = self.message(2, 5, struct.pack(">I", 2500000)) + self.message(2, 6, struct.pack(">IB", 2500000, 2))
            pre += self.message(2, 4, struct.pack(">HI", 0, 0))
            if "ping" in self.opts:
                pre += self.message(2, 4, struct.pack(">HI", 6, 0x0A0B0C0D))
            if "chunk0" in self.opts:
                pre += self.message(2, 1, struct.pack(">I", 0))
            pre += self.command("onBWDone", 0, None)
            res = self.command("_result", float(self.opts.get("connecttx", 1)),
                               {"fmsVer": "FMS/3,5,7,7009", "capabilities": 31},
                               {"level": "status", "code": "NetConnection.Connect.Success"})
            if "login" in self.opts and "nochallenge" not in self.opts:
                res += self.command("setChallenge", 0, None, self.session_id, self.challenge)
            self.answer("connect", pre + res)
        elif name == "ClientLogin":
            login, response = vals[3], vals[4]
            user = login.split(":")[2]
            sid = 0.0 if "nochallenge" in self.opts else self.session_id
            ch = "" if "nochallenge" in self.opts else self.challenge
            expect_login = "encoder:1.2.3.4:%s:%.1f" % (user, sid)
            pw = self.opts["login"]
            first = hashlib.md5((expect_login + ":" + ch + ":" + pw).encode("utf-8")).hexdigest()
            want = hashlib.md5((ch + ":" + pw + first).encode("utf-8")).hexdigest()
            ok = login == expect_login and response == want
            self.event(event="login", ok=ok)
            self.answer("ClientLogin", self.command("onClientLogin", 0 if ok else 1, None))
        elif name == "releaseStream":
            self.answer(name, self.command("onStatus", 0, None, {"code": "NetStream.Release"}))
        elif name == "FCPublish":
            self.answer(name, self.command("onFCPublish", 0, None, {"code": "NetStream.Publish.Start"}))
        elif name == "createStream":
            sid = self.opts.get("streamid", "1")
            sid = {"nan": float("nan"), "big": 1e12}.get(sid, None) if sid in ("nan", "big") else float(sid)
            tx_out = float(self.opts.get("createtx", tx))
            self.answer(name, self.command("_result", tx_out, None, sid))
        elif name == "publish" and self.refuses_publish():
            self.event(event="publish_refused")
            self.answer(name, self.command("onStatus", 0, None, {"level": "error",
                                                                   "code": "NetStream.Publish.BadName",
                                                                   "description": "Already publishing"},
                                           sid=h["sid"], csid=5))
        elif name == "publish":
            self.published = True
            with SHARED:
                PUBLISHED[0] += 1
                number = PUBLISHED[0]
            self.own_flv = open(os.path.join(self.outdir, "conn%d.flv" % number), "wb")
            self.own_flv.write(b"FLV\x01\x05\x00\x00\x00\x09" + b"\x00" * 4)
            self.answer(name, self.command("onStatus", 0, None, {"level": "status",
                                                                   "code": "NetStream.Publish.Start"},
                                           sid=h["sid"], csid=5))
        elif name == "play":
            self.answer(name, self.command("onStatus", 0, None, {"code": "NetStream.Play.Start"}, sid=1, csid=5))
        elif name == "getCluster3":
            self.answer(name, self.command("_result", tx, None, "cluster-1"))
        elif name in ("echoData", "recData"):
            self.answer(name, self.shared_object(name))
        elif name == "closeStream":
            self.answer(name, self.command("onStatus", 0, None, {"code": "NetStream.Unpublish.Success"},
                                           sid=h["sid"], csid=5))

    def refuses_publish(self):
        if "badname" not in self.opts:
            return False
        where = [x for x in self.opts["badname"].split(",") if x]
        return not where or self.listener in where

    def shared_object(self, name):
        """A shared-object message: the name, version, flags and one event."""
        n = name.encode("utf-8")
        body = struct.pack(">H", len(n)) + n + bytes(12) + bytes([11]) + struct.pack(">I", 0)
        return self.message(3, 19, body)

    def during_publish(self):
        n = int(self.opts["publishchunk"])
        out = self.message(2, 1, struct.pack(">I", n))
        self.out_chunk = n
        out += self.command("onStatus", 0, None, {"code": "NetStream.Data.Start", "description": "x" * 300},
                            csid=5, sid=1)
        self.send(out, split=False)
        ping = self.message(2, 4, struct.pack(">HI", 6, 0x01020304))
        self.send(ping, split=True)
        self.event(event="ping_sent", chunk=n)

    def on_command_file(self):
        drop = os.path.join(self.outdir, "drop")
        if os.path.exists(drop):
            os.remove(drop)
            self.event(event="dropped")
            raise Dropped()
        stall = os.path.join(self.outdir, "stall")
        if os.path.exists(stall):
            self.event(event="stalled")
            while os.path.exists(stall):
                time.sleep(0.05)

    def run(self):
        self.handshake()
        pinged = False
        while True:
            h, body = self.next_message()
            rec = dict(h)
            t = h["type"]
            if t == 1:
                self.in_chunk = struct.unpack(">I", body[:4])[0]
                rec["chunk"] = self.in_chunk
            elif t == 4:
                rec["event_type"], rec["event_data"] = struct.unpack(">HI", body[:6])
            elif t == 5:
                rec["window"] = struct.unpack(">I", body[:4])[0]
            elif t in (18, 20):
                rec["values"] = jsonable(amf_values(body))
            elif t == 17:
                rec["amf3_zero"] = body[:1] == b"\x00"
                rec["values"] = jsonable(amf_values(body[1:] if rec["amf3_zero"] else body))
            elif t in (8, 9):
                rec["wall"] = time.time()
            elif t == 19:
                n = struct.unpack(">H", body[:2])[0]
                rec["so_name_length"] = n
                rec["so_name"] = body[2:2 + n].decode("utf-8", "replace")
                rec["so_rest"] = list(body[2 + n:])
            self.log_line(rec)
            if t in (17, 20):
                self.on_command(h, rec["values"])
            elif t == 19:
                self.answer("so", self.shared_object(rec["so_name"]))
            elif t == 18:
                vals = amf_values(body)
                if vals and vals[0] == "@setDataFrame":
                    body = body[len(amf_encode(vals[0])):]
                self.flv_tag(18, 0, body)
            elif t in (8, 9):
                self.on_command_file()
                self.flv_tag(t, h["abs"], body)
                if t == 9 and not pinged and "publishchunk" in self.opts:
                    pinged = True
                    self.during_publish()


def main():
    portfile = sys.argv[1]
    opts = {}
    for a in sys.argv[2:]:
        k, _, v = a.partition("=")
        opts[k] = v
    outdir = os.path.dirname(os.path.abspath(portfile))
    addresses = [("127.0.0.1", 0)]
    if opts.get("listen"):
        addresses = [(a.rsplit(":", 1)[0], int(a.rsplit(":", 1)[1])) for a in opts["listen"].split(",")]
    refused = set(x for x in opts.get("refuse", "").split(",") if x)
    servers = []
    for addr in addresses:
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(addr)
        srv.listen(16)
        servers.append(srv)
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(servers[0].getsockname()[1]))
    os.rename(tmp, portfile)

    def accepted(conn, srv):
        addr, port = srv.getsockname()
        conn.settimeout(5)
        try:
            first = conn.recv(4, socket.MSG_PEEK)
        except OSError:
            first = b""
        conn.settimeout(None)
        kind = "http" if first[:1].isalpha() else "rtmp"
        refuse = "%s:%d" % (addr, port) in refused
        with SHARED, open(os.path.join(outdir, "log.jsonl"), "a") as log:
            log.write(json.dumps({"event": "accepted", "addr": addr, "port": port, "kind": kind,
                                  "refused": refuse}) + "\n")
        if kind == "http":
            conn.settimeout(5)
            head = b""
            try:
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    d = conn.recv(4096)
                    if not d:
                        break
                    head += d
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
        return not refuse and kind == "rtmp"

    def serve(srv):
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=session, args=(conn, srv), daemon=True).start()

    def session(conn, srv):
        if not accepted(conn, srv):
            conn.close()
            return
        s = Session(conn, opts, outdir, "%s:%d" % srv.getsockname())
        try:
            s.run()
        except (EOFError, OSError, ValueError, Dropped) as e:
            s.event(event="closed", why=type(e).__name__)
        finally:
            s.flv.close()
            if s.own_flv:
                s.own_flv.close()
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    for srv in servers:
        threading.Thread(target=serve, args=(srv,), daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
