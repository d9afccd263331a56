#!/usr/bin/env python3
"""A scripted HTTPS/1.1 server on loopback for kelvara's tests.

Standard library only. It listens on 127.0.0.1 (port 0 picks a free port), prints
"PORT <n>" on a line of its own on standard output once it accepts connections, serves
the scenario, and exits by itself after --lifetime seconds (the tests also kill it).

Usage:
  tls_test_server.py --cert PEM --key PEM [--scenario FILE] [--record-dir DIR]
                     [--max-tls 1.2|1.3] [--stall-handshake] [--lifetime SECONDS]

--record-dir DIR   each request's raw bytes (head and Content-Length body, exactly as
                   received) are written to DIR/request-1.bin, DIR/request-2.bin, ...
--stall-handshake  accept TCP connections but never start TLS.
--max-tls          highest TLS version offered (default: the library's).

The scenario is a JSON object:
  {"routes": {"/path": RESPONSE, ...}, "default": RESPONSE}
A request whose path (without query) has a route gets that response, any other the
default (404 with an empty body when absent). RESPONSE fields, all optional:
  "status": 200                   status code; "reason": "OK" its reason phrase
  "status_line": "HTTP/2 200"     the status line as written, instead of the one made
                                  from "status" and "reason"
  "raw": "text"                   UTF-8 bytes sent as the whole reply, with no status line
                                  and no header (an HTTP/0.9 answer); then the server
                                  closes the connection
  "headers": [["Name", "value"]]  extra header lines, in this order
  "body": "text"                  UTF-8 body; or "body_hex": "1f8b..." for raw bytes
  "repeat": 1                     the body is sent this many times over
  "prefix": "", "suffix": ""      UTF-8 text sent before and after the repeated body
  "encoding": "gzip"|"deflate"    compress the body and send Content-Encoding
  "content_encoding": "x-foo"     send this Content-Encoding with the body unchanged
  "stall": 0.0                    seconds to wait after the request before replying
  "stall_body": N                 send the head and N body bytes, then nothing more until
                                  the server ends
  "truncate": N                   announce the whole Content-Length, send N body bytes,
                                  then close the connection
  "no_length": false              no Content-Length; the body ends when the connection
                                  closes
  "stated_length": N              send this Content-Length instead of the body's
  "length_values": ["10", "+10"]  send a Content-Length line with each of these values, as
                                  written, instead of the body's length
  "trailers": [["Name", "value"]] send the body chunked, in chunks of "chunk" bytes
                                  (default 4096), followed by these trailer lines
  "trailer_repeat": 1             the trailer lines are sent this many times over, made as
                                  they are sent (millions of lines are never held at once)
A Location header value of the form "{base}/x" becomes "https://127.0.0.1:<port>/x".
"""

import argparse
import gzip
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import zlib

MAX_HEAD = 64 * 1024


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def read_request(conn, buffered):
    """Returns (raw bytes, method, path, rest of buffer) or None when the peer closed."""
    data = buffered
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD:
            return None
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    head = data[:end]
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    method = parts[0].decode("latin-1")
    path = parts[1].decode("latin-1") if len(parts) > 1 else "/"
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    body = data[end:]
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        body += chunk
    return head + body[:length], method, path, body[length:]


def encode_body(spec):
    if "body_hex" in spec:
        body = bytes.fromhex(spec["body_hex"])
    else:
        body = spec.get("body", "").encode("utf-8")
    body *= int(spec.get("repeat", 1))
    if "prefix" in spec or "suffix" in spec:
        body = b"".join([spec.get("prefix", "").encode("utf-8"), body,
                         spec.get("suffix", "").encode("utf-8")])
    encoding = spec.get("encoding")
    headers = []
    if encoding == "gzip":
        body = gzip.compress(body)
        headers.append(("Content-Encoding", "gzip"))
    elif encoding == "deflate":
        body = zlib.compress(body)
        headers.append(("Content-Encoding", "deflate"))
    if "content_encoding" in spec:
        headers.append(("Content-Encoding", spec["content_encoding"]))
    return body, headers


def send_repeated(conn, block, count):
    """Sends `block` `count` times, in writes of about 1 MiB."""
    per_write = max(1, (1 << 20) // max(1, len(block)))
    while count > 0:
        n = min(count, per_write)
        conn.sendall(block * n)
        count -= n


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        opts = self.server.opts
        if opts.stall_handshake:
            time.sleep(opts.lifetime)
            return
        # Without it, the small TLS 1.3 session-ticket records wait on the client's delayed
        # ACK: some 40 ms per connection that belong to neither side's code.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            conn = self.server.tls.wrap_socket(self.request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused our certificate, as several tests expect
        try:
            self.serve(conn)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, conn):
        buffered = b""
        while True:
            got = read_request(conn, buffered)
            if got is None:
                return
            raw, _, path, buffered = got
            self.server.record(raw)
            spec = self.server.response_for(path.split("?", 1)[0])
            if spec.get("stall"):
                time.sleep(float(spec["stall"]))
            if "raw" in spec:
                conn.sendall(spec["raw"].encode("utf-8"))
                return
            body, headers = encode_body(spec)
            status = int(spec.get("status", 200))
            reason = spec.get("reason", "Status")
            out = [spec.get("status_line", f"HTTP/1.1 {status} {reason}")]
            base = f"https://127.0.0.1:{self.server.server_address[1]}"
            for name, value in headers + [tuple(h) for h in spec.get("headers", [])]:
                out.append(f"{name}: {value.replace('{base}', base)}")
            close = bool(spec.get("no_length")) or "truncate" in spec
            trailer_repeat = int(spec.get("trailer_repeat", 1))
            if "trailers" in spec:
                out.append("Transfer-Encoding: chunked")
                step = int(spec.get("chunk", 4096))
                chunks = [body[i:i + step] for i in range(0, len(body), step)]
                body = b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in chunks)
                trailers = b"".join(f"{t[0]}: {t[1]}\r\n".encode("utf-8")
                                    for t in spec["trailers"])
                body += b"0\r\n"
                if trailer_repeat == 1:
                    body += trailers + b"\r\n"
            elif "length_values" in spec:
                out += [f"Content-Length: {v}" for v in spec["length_values"]]
            elif "stated_length" in spec:
                out.append(f"Content-Length: {spec['stated_length']}")
            elif not spec.get("no_length"):
                out.append(f"Content-Length: {len(body)}")
            if close:
                out.append("Connection: close")
            head = ("\r\n".join(out) + "\r\n\r\n").encode("utf-8")
            if "truncate" in spec:
                body = body[: int(spec["truncate"])]
            if "stall_body" in spec:
                conn.sendall(head + body[: int(spec["stall_body"])])
                time.sleep(self.server.opts.lifetime)
                return
            conn.sendall(head + body)
            if "trailers" in spec and trailer_repeat != 1:
                send_repeated(conn, trailers, trailer_repeat)
                conn.sendall(b"\r\n")
            if close:
                return


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--scenario")
    parser.add_argument("--record-dir")
    parser.add_argument("--max-tls", choices=["1.2", "1.3"])
    parser.add_argument("--cipher", help="TLS 1.2 with this cipher suite only (OpenSSL's "
                        "name, say ECDHE-ECDSA-CHACHA20-POLY1305)")
    parser.add_argument("--stall-handshake", action="store_true")
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--port", type=int, default=0)
    opts = parser.parse_args()

    scenario = {}
    if opts.scenario:
        with open(opts.scenario, encoding="utf-8") as f:
            scenario = json.load(f)
    routes = scenario.get("routes", {})
    default = scenario.get("default", {"status": 404})

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(opts.cert, opts.key)
    if opts.max_tls == "1.2" or opts.cipher:
        tls.maximum_version = ssl.TLSVersion.TLSv1_2
    if opts.cipher:
        tls.set_ciphers(opts.cipher)
    tls.set_alpn_protocols(["http/1.1"])

    server = Server(("127.0.0.1", opts.port), Handler)
    server.opts = opts
    server.tls = tls
    lock = threading.Lock()
    count = [0]

    def record(raw):
        if not opts.record_dir:
            return
        with lock:
            count[0] += 1
            name = os.path.join(opts.record_dir, f"request-{count[0]}.bin")
        with open(name, "wb") as f:
            f.write(raw)

    server.record = record
    server.response_for = lambda path: routes.get(path, default)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    time.sleep(opts.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
