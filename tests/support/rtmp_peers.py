#!/usr/bin/env python3
"""Misbehaving TCP peers for transport tests (no RTMP of its own).

usage: rtmp_peers.py MODE PORTFILE
Listens on 127.0.0.1 (free port written to PORTFILE) and treats every
connection by MODE:
  silent  reads nothing, answers nothing, keeps the connection open
  close   reads what arrives for a moment, then closes
  reset   resets (SO_LINGER 0) as soon as the first byte arrives; not
          before, so that a connect under load never meets the reset
  echo    sends back every byte it reads
  talk    sends 64 bytes 0.3 s after connecting, then stays silent
Stops when its standard input closes or on SIGTERM.
"""
import os
import socket
import struct
import sys
import threading
import time


def serve(conn, mode):
    try:
        if mode == "silent":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            while True:
                time.sleep(1)
        elif mode == "close":
            conn.settimeout(0.3)
            try:
                conn.recv(65536)
            except socket.timeout:
                pass
            conn.close()
        elif mode == "reset":
            conn.recv(1)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif mode == "echo":
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        elif mode == "talk":
            time.sleep(0.3)
            conn.sendall(bytes(range(64)))
            while conn.recv(65536):
                pass
    except OSError:
        pass


def main():
    mode, portfile = sys.argv[1], sys.argv[2]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "silent":
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, portfile)

    def accept_loop():
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=serve, args=(conn, mode), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
