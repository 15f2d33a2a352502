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
  body     text (UTF-8), or body_b64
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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_http_base import Handler, serve  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the certificates")
    args = parser.parse_args()
    serve(args.dir, "Quillon Test Tracker CA", Handler)


if __name__ == "__main__":
    main()
