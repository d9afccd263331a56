#!/usr/bin/env python3
"""Times kelvara on replies of many shapes, each against white space of the same size.

Usage:
  reply_shapes.py [--build DIR] [--runs N] [--mib M] [--only NAME ...] [--list]

Each shape is a reply body of about M MiB (default 60) once inflated, sent gzip-encoded by
the loopback TLS server (tests/support/tls_test_server.py, run inside this script so that
it can switch replies between runs) to the release build of kelvara with test settings
(kelvara_loopback of the bench build, DIR: default build/bench). Beside each shape runs a
reply of the same inflated size that is all white space but for its ending, interleaved
run by run, each pair starting with the other in turn. Both end in the same 30 records, so
a shape that the program takes whole draws the same table.

For each shape it prints the inflated and the sent size, the median and minimum CPU time
(user + system) of the shape and of its white space, the ratio of the medians, the shape's
median wall time, and how its last run ended (exit status and the log line, if any). A run
that ends on the deadline stops early: its CPU time is then less than the shape costs. The program must decode
every byte of a reply within a small multiple of white space's CPU; a shape that the
program refuses (the table's budget or drawn bound, nesting, a wrong type) counts too,
for the CPU spent until it refused.
"""
import argparse
import gzip
import importlib.util
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def thirty_records(make_reply):
    """The data array of 30 made-up records, as JSON text."""
    reply = subprocess.run([make_reply, "30"], stdout=subprocess.PIPE, check=True).stdout
    return json.dumps(json.loads(reply)["data"], ensure_ascii=False,
                      separators=(",", ":")).encode("utf-8")


def fill(size, head, unit, tail):
    """head, then unit as often as fits in `size` bytes with tail, then tail."""
    count = max(0, (size - len(head) - len(tail)) // len(unit))
    return b"".join([head, unit * count, tail])


def nest(depth, open_, close):
    return open_ * depth + close * depth


def shapes(size, records):
    """(name, function making the body) for each shape; the envelope's own depth is 1, a
    record's 3."""
    envelope = b'{"code":0,"message":"success",'
    tail = b'"data":' + records + b"}"
    in_data = b'{"code":0,"message":"success","data":['
    data_tail = records[1:] + b"}"  # after the fillers' own commas
    one = json.loads(records)[0]
    record = json.dumps(one, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    every_field = record[:-1] + b',"extra":[1,{"a":null}],"remark":"x"}'

    def top(unit):
        return fill(size, envelope, unit, tail)

    def rows(unit):
        return fill(size, in_data, unit, data_tail)

    def field(key, unit, in_record=False):
        """One member `key` whose string value is `unit` over and over."""
        if in_record:
            head = in_data + b'{"' + key + b'":"'
            end = b'"},' + data_tail
        else:
            head = envelope + b'"' + key + b'":"'
            end = b'",' + tail
        return fill(size, head, unit, end)

    def big(key, open_, unit, close):
        """One unknown member whose value is a container of `unit` over and over."""
        head = envelope + b'"' + key + b'":' + open_ + unit
        return fill(size, head, b"," + unit, close + b"," + tail)

    yield "white space", lambda: top(b" ")
    # Empty containers and nulls where the data stand and where a record stands.
    yield "data: empty arrays", lambda: top(b'"data":[],')
    yield "data: nulls", lambda: top(b'"data":null,')
    yield "data: one null record", lambda: top(b'"data":[null],')
    yield "data: one empty record", lambda: top(b'"data":[{}],')
    yield "data: one record", lambda: top(b'"data":[' + record + b"],")
    yield "data: empty object (refused)", lambda: top(b'"data":{},')
    yield "records: nulls", lambda: rows(b"null,")
    yield "records: empty objects", lambda: rows(b"{},")
    yield "records: empty arrays (refused)", lambda: rows(b"[],")
    # Duplicate keys of every kind with every value type they take.
    yield "dup code", lambda: top(b'"code":0,')
    yield "dup code: null", lambda: top(b'"code":null,')
    yield "dup code: -0", lambda: top(b'"code":-0,')
    yield "dup code: string (refused)", lambda: top(b'"code":"0",')
    yield "dup message", lambda: top(b'"message":"success",')
    yield "dup message: null", lambda: top(b'"message":null,')
    yield "dup unknown: number", lambda: top(b'"x":0,')
    yield "dup unknown: string", lambda: top(b'"x":"",')
    yield "dup unknown: null", lambda: top(b'"x":null,')
    yield "dup unknown: true", lambda: top(b'"x":true,')
    yield "dup unknown: array", lambda: top(b'"x":[],')
    yield "dup unknown: object", lambda: top(b'"x":{},')
    yield "dup unknown: folded key", lambda: top(b'"DATA_":0,')
    yield "dup unknown: near key", lambda: top(b'"currencyCHNamf":0,')
    yield "dup unknown: escaped key", lambda: top(b'"\\u0063ode":0,')
    yield "dup unknown: case-folded code", lambda: top(b'"CODE":0,')
    yield "dup unknown: long key", lambda: top(b'"' + b"k" * 4000 + b'":0,')
    yield "dup shown field", lambda: fill(size, in_data + b'{"cashBuy":"1"',
                                  b',"cashBuy":"1"', b"}," + data_tail)
    yield "dup shown field: null", lambda: fill(size, in_data + b'{"cashBuy":null',
                                        b',"cashBuy":null', b"}," + data_tail)
    yield "dup shown field: escaped", lambda: fill(size, in_data + b'{"cashBuy":"\\u0031"',
                                           b',"cashBuy":"\\u0031"', b"}," + data_tail)
    yield "dup shown field: folded key", lambda: fill(size, in_data + b'{"CASHBUY":"1"',
                                              b',"CASHBUY":"1"', b"}," + data_tail)
    yield "dup hidden field", lambda: fill(size, in_data + b'{"reference":"1"',
                                   b',"reference":"1"', b"}," + data_tail)
    yield "dup unknown in record", lambda: fill(size, in_data + b'{"x":[]', b',"x":{}',
                                        b"}," + data_tail)
    # Unknown keys with large values.
    yield "unknown: big string", lambda: field(b"x", b"a")
    yield "unknown: big array", lambda: big(b"x", b"[", b"0", b"]")
    yield "unknown: big object", lambda: big(b"x", b"{", b'"a":0', b"}")
    # Numbers of every form.
    yield "unknown: long number", lambda: fill(size, envelope + b'"x":1', b"1", b"," + tail)
    yield "unknown: long fraction", lambda: fill(size, envelope + b'"x":-0.1', b"1",
                                         b"e-99999," + tail)
    yield "unknown: exponents", lambda: top(b'"x":1.5E+308,')
    yield "unknown: negative zeros", lambda: top(b'"x":-0.0e-0,')
    # Strings of escapes, surrogate pairs and lone surrogates.
    yield "unknown: \\u escapes", lambda: field(b"x", b"\\u0041")
    yield "unknown: surrogate pairs", lambda: field(b"x", b"\\ud83d\\ude00")
    yield "unknown: lone surrogates", lambda: field(b"x", b"\\ud800")
    yield "unknown: ill-formed bytes", lambda: field(b"x", b"\xff")
    yield "message: \\u escapes", lambda: field(b"message", b"\\u4e2d")
    yield "message: lone surrogates", lambda: field(b"message", b"\\udc00")
    yield "shown: \\u escapes", lambda: field(b"currencyENName", b"\\u0041", True)
    yield "shown: surrogate pairs", lambda: field(b"currencyENName", b"\\ud83d\\ude00", True)
    yield "shown: lone surrogates", lambda: field(b"currencyENName", b"\\ud800", True)
    yield "shown: ill-formed bytes", lambda: field(b"currencyENName", b"\xff", True)
    yield "shown: plain text", lambda: field(b"currencyENName", b"a", True)
    yield "shown: wide text", lambda: field(b"currencyCHName", "美".encode("utf-8"), True)
    yield "hidden: \\u escapes", lambda: field(b"reference", b"\\u0041", True)
    # Nesting up to the limit (512 with the envelope) and just past it.
    yield "nesting: arrays to 512", lambda: top(b'"x":' + nest(511, b"[", b"]") + b",")
    yield "nesting: objects to 512", lambda: top(b'"x":' + nest(511, b'{"a":', b"}")[:-511]
                                         + b"0" + b"}" * 511 + b",")
    yield "nesting: arrays to 513 (refused)", lambda: top(b'"x":' + nest(512, b"[", b"]") + b",")
    yield "nesting: in a record to 512", lambda: rows(b'{"x":' + nest(509, b"[", b"]") + b"},")
    # Many tiny records and records with every field.
    yield "records: every field", lambda: rows(record + b",")
    yield "records: every field and more", lambda: rows(every_field + b",")
    yield "records: one field", lambda: rows(b'{"cashBuy":"1"},')
    # The hostile table: empty data arrays first, then null records.
    hostile = lambda: fill(size // 8, in_data[:-len(b'"data":[')], b'"data":[],', b'"data":[')
    yield "hostile: arrays then nulls", lambda: fill(size, hostile(), b"null,", data_tail)


def load_server(path):
    spec = importlib.util.spec_from_file_location("tls_test_server", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Loopback:
    """The test server's handler on the bench's port, serving `reply` (gzip bytes)."""

    def __init__(self, loopback):
        import ssl  # pylint: disable=import-outside-toplevel
        module = load_server(loopback["server"])
        pki = loopback["pki"]
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
        tls.set_alpn_protocols(["http/1.1"])
        self.server = module.Server(("127.0.0.1", loopback["port"]), module.Handler)
        self.server.opts = types.SimpleNamespace(stall_handshake=False, lifetime=60.0)
        self.server.tls = tls
        self.server.record = lambda raw: None
        self.reply = {}
        self.server.response_for = lambda path: self.reply
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def serve(self, gzipped):
        self.reply = {"body_hex": gzipped.hex(), "headers": [["Content-Encoding", "gzip"]]}

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def run(command, timeout=60):
    """One run: (CPU seconds, wall seconds, exit status, first line of standard error)."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err)
        deadline = start + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.perf_counter() > deadline:
                proc.kill()
                _, status, usage = os.wait4(proc.pid, 0)
                break
            time.sleep(0.002)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        line = err.read().decode(errors="replace").split("\n", 1)[0]
    # The log line's text, after its date and time.
    return usage.ru_utime + usage.ru_stime, wall, proc.returncode, line.split(" ", 2)[-1]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=float, default=60)
    parser.add_argument("--only", nargs="*", help="shapes whose names contain one of these")
    parser.add_argument("--list", action="store_true")
    opts = parser.parse_args()
    with open(os.path.join(opts.build, "bench", "loopback.json"), encoding="utf-8") as f:
        loopback = json.load(f)
    size = int(opts.mib * MIB)
    records = thirty_records(loopback["make_reply"])
    chosen = [(name, make) for name, make in shapes(size, records)
              if not opts.only or any(word in name for word in opts.only)]
    if opts.list:
        for name, make in chosen:
            print(f"{name:36} {len(make()) / MIB:6.1f} MiB")
        return
    server = Loopback(loopback)
    command = [loopback["kelvara"]]
    print(f"{opts.runs} runs of each shape and its white space, interleaved; CPU is user + "
          f"system of the whole process", flush=True)
    print(f"{'shape':36} {'MiB':>5} {'gzip KiB':>8} {'cpu med':>8} {'min':>7}"
          f" {'white med':>9} {'min':>7} {'ratio':>6} {'wall med':>8}  ends (status, log line)")
    try:
        for name, make in chosen:
            body = make()
            size = len(body)
            pair = [(gzip.compress(body, 6), [])]
            del body
            head = b'{"code":0,"message":"success",'
            tail = b'"data":' + records + b"}"
            pair.append((gzip.compress(fill(size, head, b" ", tail), 6), []))
            ending = ""
            for n in range(opts.runs):
                for gzipped, series in pair[n % 2:] + pair[:n % 2]:
                    server.serve(gzipped)
                    cpu, wall, status, line = run(command)
                    series.append((cpu, wall))
                    if series is pair[0][1]:
                        ending = f"{status} {line}" if line else f"{status}"
            shape_cpu = [c for c, _ in pair[0][1]]
            white_cpu = [c for c, _ in pair[1][1]]
            ratio = statistics.median(shape_cpu) / statistics.median(white_cpu)
            print(f"{name:36} {size / MIB:5.1f} {len(pair[0][0]) / 1024:8.0f}"
                  f" {statistics.median(shape_cpu):8.3f} {min(shape_cpu):7.3f}"
                  f" {statistics.median(white_cpu):9.3f} {min(white_cpu):7.3f} {ratio:6.2f}"
                  f" {statistics.median([w for _, w in pair[0][1]]):8.2f}  {ending}", flush=True)
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
