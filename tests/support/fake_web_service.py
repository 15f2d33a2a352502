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
  close_after  true: the connection is closed once the answer is sent
             (with a Content-Length above the body: a cut-off download)
  action     "silence" (no answer; held until the client leaves), "close"
             (closed without an answer) or "reset" (connection reset)
  fill       a body of that many bytes "x" instead of body (-1: chunks
             without end until the client leaves); "chunked": true sends
             it in chunks
  echo       true: each {{name}} in body becomes that field of the request
             (JSON member or form pair) as sent, {{name|shape}} that field
             as an encoder writes it (echo_shapes of fake_http_base.py:
             upper, url, urllower, quote, quoteplus, component, json,
             jsonupper, xml, base64, base64url, unicode); the field
             "username:password" is the two joined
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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_http_base import Handler, serve  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the certificates")
    args = parser.parse_args()
    serve(args.dir, "Quillon Test Web Service CA", Handler)


if __name__ == "__main__":
    main()
