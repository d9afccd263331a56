#!/usr/bin/env python3
"""End-to-end cases: the test build of kelvara run as a process against the loopback TLS
server, with a fully controlled environment and working directory.

Usage:
  e2e_test.py --kelvara BIN --server tls_test_server.py --pki DIR --port N
              --testdata DIR --case NAME [--mode on|off] [--wrapper 'cmd,arg,...']
              [--isolate] [--update]
  e2e_test.py --plan

--mode     East Asian width on or off, chosen the way a user's environment chooses it.
--wrapper  a command that runs kelvara (an emulator, or valgrind), as a comma-list.
--update   write the golden files instead of comparing with them.
--isolate  run the case in network and mount namespaces of its own (and a user namespace
           without root), where the loopback port is free: cases run side by side.
--list     print the case names of one group (report, faults, names, memory, hostile),
           one a line.
--plan     print what the build registers: "namespaces yes" or "namespaces no" (whether
           --isolate works here), then "GROUP CASE" for every case of every group.
--hostile  run the case as a row of the hostile table: its standard streams are pipes
           drained (and counted) as they fill, and the run's bounds are checked.
--self-test  check the standard error checker on canned texts (a doubled log line among
           them), then exit.

The name cases run the build of kelvara whose API host is a name, rates.kelvara.test
(--kelvara-names), in a mount namespace of their own, where /etc is overlaid with a
layer of the case's own: /etc/hosts, /etc/resolv.conf, /etc/nsswitch.conf and any other
file the case names are files of the case; those with name servers also get a network
namespace of their own, where the servers are loopback UDP sockets that never answer.
Without root, a user namespace maps the caller to root in them. The traced name cases
(opens_*) run the program under strace and check what it opens on each road.

Every wait is bounded; the server is killed when a case ends.
"""

import argparse
import fcntl
import json
import os
import resource
import select
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

REPORT_SCENARIO = {"body_file": "reply-30.json"}

LOG_PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 获取工商银行牌价错误："
# Where an entry starts: at the very start, or at the start of a line.
LOG_ENTRY_START = re.compile(r"(?:\A|\n)" + LOG_PREFIX)
# The whole of standard error, once it holds one entry: the message may span lines.
LOG_LINE = re.compile(LOG_PREFIX + r"(?P<message>.*)\r\n", re.S)

USAGE = "Usage of {argv0}:\n  -author\n    \t\n"


def record(**fields):
    keys = ["currencyType", "currencyCHName", "currencyENName", "reference",
            "foreignBuy", "foreignSell", "cashBuy", "cashSell", "publishDate",
            "publishTime"]
    out = {k: "" for k in keys}
    out.update(fields)
    return out


def body(data, code=0):
    return json.dumps({"code": code, "message": "success", "data": data},
                      ensure_ascii=False)


USD = record(currencyType="1", currencyCHName="美元", currencyENName="USD",
             foreignBuy="710.52", foreignSell="713.52", cashBuy="705.04",
             cashSell="713.52", publishDate="2026-12-16", publishTime="10:30:00")

# OSC 52 (the clipboard), OSC 0 (the window title), clear screen and cursor home, then a
# bare CR, BEL, BS, DEL and U+009B (a C1 control sequence introducer).
HOSTILE_CELL = ("\x1b]52;c;ZWNobyBvd25lZA==\x07\x1b]0;owned\x07\x1b[2J\x1b[H"
                "\r\x07\x08\x7f\u009b")

# SGR 8 (conceal) and the start of an OSC 8 link, each left in force by a cell.
CONCEAL = "\x1b[8m"
LINK_TO = "\x1b]8;;https://example.test/\x1b\\"
STATE_CELL = "USD" + CONCEAL + LINK_TO + "美元"

# name: dict(args, scenario, cert, golden, stderr, exit, seconds, requests)
#   scenario None: no server listens on the port.
#   golden: file under testdata/e2e ("{mode}" is replaced), or "" for empty stdout.
#   stderr: "" (nothing), "usage:<message>", or "log:<regex the message must match>".
#   requests: how many requests the server must have seen (None: not checked).
#   raw_cell: for stdout "tmux", the cell whose raw bytes must show the terminal acting
#     (default HOSTILE_CELL); with it, the pane must end with no attribute and no link
#     in force instead of keeping its title, clipboard and first line.
REPORT_CASES = {
    "report30": dict(scenario=REPORT_SCENARIO, golden="report30.txt"),
    "empty_list": dict(scenario={"body": body([])}, golden="empty_list.txt"),
    "null_element": dict(scenario={"body": body([None, USD])},
                         golden="null_element.txt"),
    "identical_records": dict(scenario={"body": body([USD, USD])},
                              golden="identical_records.txt"),
    "rates_with_spaces": dict(
        scenario={"body": body([dict(USD, foreignBuy=" 710.52", cashSell="713.52 ")])},
        golden="rates_with_spaces.txt"),
    "multiline_text": dict(
        scenario={"body": body([dict(USD, currencyCHName="美元\n现钞"),
                                dict(USD, currencyENName="USD\n")])},
        golden="multiline_text.txt"),
    # U+00B1 and U+00D7 are East Asian Ambiguous: the one case whose layout differs.
    "ambiguous_width": dict(
        scenario={"body": body([dict(USD, currencyENName="±USD×")])},
        golden="ambiguous_width.{mode}.txt"),
    # A cell that would set the clipboard and the window title, clear the screen and
    # move the cursor, shown in a real terminal (tmux): the pane holds the table of the
    # cell without them, which is the table of two plain records.
    "hostile_cell_in_terminal": dict(
        scenario={"body": body([dict(USD, currencyCHName="美元" + HOSTILE_CELL), USD])},
        golden="identical_records.txt", stdout="tmux"),
    # A cell that conceals what follows it and one that opens a link and never ends it:
    # the pane holds the table of two plain records, and neither the note lines nor what
    # the shell prints after the program is concealed or part of the link.
    "cell_state_in_terminal": dict(
        scenario={"body": body([dict(USD, currencyENName="USD" + CONCEAL),
                                dict(USD, currencyCHName=LINK_TO + "美元")])},
        golden="identical_records.txt", stdout="tmux", raw_cell=STATE_CELL),
    "banner": dict(args=["-author", "ignored"], scenario=REPORT_SCENARIO,
                   golden="banner.txt", requests=0),
    "bad_command_line": dict(args=["-x"], scenario=REPORT_SCENARIO, golden="",
                             stderr="usage:flag provided but not defined: -x\n",
                             exit=2, requests=0),
    "failed_fetch": dict(
        scenario={"body": "<html><body>busy</body></html>",
                  "headers": [["Content-Type", "text/html"]]},
        golden="", stderr=r"log:invalid character '<' looking for beginning of value\Z"),
}

MB = 1024 * 1024
# The log message of a failed request to the test server: the request, then `cause`.
def post_error(cause):
    return r'log:Post "https://localhost:\d+/exchanges/ns/getLatest": ' + cause + r"\Z"


# The memory a run may take, whatever the reply: the 64 MiB body and the table's budget.
RSS_BOUND_KIB = 160 * 1024
# A small board's memory, for a run under an address-space limit.
AS_LIMIT_KIB = 200000
TABLE_OVER_BUDGET = r"log:rate table larger than 67108864 bytes\Z"
TABLE_DRAWN_OVER_BOUND = r"log:rate table drawn larger than 268435456 bytes\Z"


def data_of(element, count):
    """A reply whose data array holds `element` `count` times, made by the server."""
    return {"prefix": '{"code":0,"message":"success","data":[', "body": element + ",",
            "repeat": count - 1, "suffix": element + "]}"}


FAULT_CASES = {
    "connection_refused": dict(scenario=None, golden="",
                               stderr="log:.*connection refused", seconds=10),
    "never_answers": dict(scenario={}, server_flags=["--stall-handshake"], golden="",
                          stderr=post_error("timed out while connecting"), seconds=10 + 8),
    "stalls_in_body": dict(scenario={"body_file": "reply-30.json", "stall_body": 100},
                           golden="", stderr=post_error("timed out awaiting the reply"),
                           seconds=30 + 8),
    "closes_mid_body": dict(
        scenario={"body_file": "reply-30.json", "truncate": 100}, golden="",
        stderr=post_error("connection closed before the whole body arrived"), seconds=10),
    "corrupt_gzip": dict(scenario={"body_hex": "1f8b0800000000000003ffff0000",
                                   "content_encoding": "gzip"},
                         golden="", stderr=post_error("gzip: invalid compressed data"),
                         seconds=10),
    # The body bound while the body streams in, whatever the machine's speed: 80 MiB of
    # one letter gzips to about 81,500 bytes, of which the server sends the first 80,000
    # (some 78 MiB once inflated) and then closes. Only a bound charged as the bytes are
    # inflated gives this cause; a body checked at its end meets the close first. (A
    # stated length over the bound is refused before the body: stated_length_over_bound.)
    "body_over_bound": dict(
        scenario={"body": "a", "repeat": 80 * MB, "encoding": "gzip", "truncate": 80000},
        golden="", stderr=post_error("reply body larger than 67108864 bytes"), seconds=20),
    "redirect_loop": dict(
        scenario={"status": 302, "headers": [["Location", "{base}/exchanges/ns/getLatest"]]},
        golden="", stderr="log:.*stopped after 10 redirects", seconds=15, requests=10),
    "certificate_for_other_host": dict(
        scenario=REPORT_SCENARIO, cert="other", golden="",
        stderr=post_error("certificate is not valid for localhost"), seconds=10),
    "expired_certificate": dict(
        scenario=REPORT_SCENARIO, cert="expired", golden="",
        stderr=post_error("certificate verify failed: certificate has expired"), seconds=10),
    "untrusted_root": dict(
        scenario=REPORT_SCENARIO, cert="untrusted", golden="",
        stderr=post_error("certificate verify failed: unable to get local issuer certificate"),
        seconds=10),
    "status_500_good_body": dict(scenario=dict(REPORT_SCENARIO, status=500),
                                 golden="report30.txt"),
    # A reader that goes away after the first line, and a closed standard output: the
    # program neither crashes nor hangs, and the exit status stays 0.
    "reader_goes_away": dict(scenario=REPORT_SCENARIO, golden=None, stdout="head1"),
    "stdout_closed": dict(scenario=REPORT_SCENARIO, golden=None, stdout="closed"),
    # A parent's O_NONBLOCK on the pipe is shared with kelvara: a reader that starts two
    # seconds late still gets the whole report of 250,000 records.
    "nonblocking_reader_late": dict(
        scenario=data_of(json.dumps(USD, ensure_ascii=False), 250000), golden=None,
        stdout="nonblocking_late", seconds=60, lines=250000 + 7),
    # Trailers after a chunked body are not headers: a Location trailer does not make the
    # 302 a redirect, and the reply is the final one.
    "location_trailer": dict(
        scenario=dict(REPORT_SCENARIO, status=302, trailers=[["Location", "/elsewhere"]]),
        golden="report30.txt", requests=1),
    # Reply text quoted in the log line commands no terminal: a Location holding ESC, BEL
    # and a space, and a body holding DEL and U+009B in a string and a bare CR between
    # tokens. The patterns match the whole message, so a byte left in it fails them.
    "redirect_location_controls": dict(
        scenario={"status": 302,
                  "headers": [["Location", "https://x/\x1b]0;owned\x07 \x1b[2J"]]},
        golden="", stderr=post_error(r'bad redirect location "https://x/ "'), seconds=10),
    "error_body_controls": dict(
        scenario={"body": '{"code":1,\r"message":"a\x7f\u009b2J"}'}, golden="",
        stderr=r'log:resp code is 1, body is \{"code":1,"message":"a2J"\}\Z'),
    # Every way a write can fail ends that stream quietly, on either stream, and the run
    # exits 0 with what was written: the reader gone before the first write, a full file
    # system, and a regular file at its file-size limit (which would otherwise kill the
    # process with SIGXFSZ). Standard error fails on the log line of a failed fetch.
    **{f"{stream}_{kind}": dict(
        scenario=REPORT_SCENARIO if stream == "stdout" else None,
        write_failure=(stream, kind), golden=None if stream == "stdout" else "",
        stderr="", seconds=10)
       for stream in ["stdout", "stderr"] for kind in ["reader_gone", "full", "file_size"]},
    # A SIGALRM that the parent left pending (blocked, then raised, before the exec) is no
    # deadline: the run goes on to the table.
    "alarm_pending_at_start": dict(scenario=REPORT_SCENARIO, golden="report30.txt",
                                   alarm_pending=True, requests=1, seconds=10),
    # OpenSSL's CPU capability variable is gone before OpenSSL reads it: claims of
    # capabilities this CPU may lack (AVX-512F; every one of the first word, AMD's XOP
    # among them, with the second cleared) leave the run as it is, against a server that
    # picks ChaCha20, whose code OpenSSL chooses by them.
    **{f"openssl_ia32cap_{name}": dict(
        scenario=REPORT_SCENARIO, golden="report30.txt", seconds=10,
        server_flags=["--cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"],
        env={"OPENSSL_ia32cap": value, "OPENSSL_armcap": "0xffffffff"})
       for name, value in [("avx512f", ":0x10000"), ("xop", "0xffffffffffffffff:0")]},
    "stated_length_over_bound": dict(
        scenario={"body": "{}", "stated_length": 64 * MB + 1, "stall_body": 2}, golden="",
        stderr=post_error("reply body larger than 67108864 bytes"), seconds=5),
}

# The hosts line of machines with mDNS set up. glibc's static lookups load its NSS modules
# (and the machine's libc.so.6) for every source beyond files and dns.
NSSWITCH_MDNS = ("passwd: files\ngroup: files\n"
                 "hosts: files systemd mdns4_minimal [NOTFOUND=return] dns\n")
HOSTS = "127.0.0.1 localhost\n::1 localhost\n"
SILENT = ["127.0.0.1", "127.0.0.2", "127.0.0.3"]

# name: the fields above, plus hosts, nsswitch, resolv (the files' contents; resolv is
# followed by the name_servers and search lines), etc (more files of /etc: name ->
# contents), plant (files of /etc made a FIFO or a 400 MiB line), fifo_devices (devices
# replaced by a FIFO), name_servers (loopback addresses of silent servers), search
# (domains), tz (the TZ value; None: unset), zoneinfo (files of a TZDIR of the case's
# own: name -> a zone's abbreviation, or "fifo"), and trace (the run is traced with
# strace: see check_trace, and opens and static_opens there).
HOSTS_RATES = HOSTS + "127.0.0.1 rates.kelvara.test\n"
# A good fetch through a name lookup in /etc/hosts, traced.
TRACED_ROAD = dict(scenario=REPORT_SCENARIO, golden="report30.txt", trace=True,
                   hosts=HOSTS_RATES)
# An nsswitch.conf without a hosts line, so that host.conf (and svc.conf) give the order.
NSSWITCH_NO_HOSTS = "passwd: files\ngroup: files\n"
NAME_CASES = {
    # Every file a run opens on each road is one that the start-up check looked at first
    # (or one the run opens without blocking itself): the zone by name, by a rule whose
    # dates come from posixrules, and from /etc/localtime; each way of ordering the
    # lookup's sources; a failed fetch.
    "opens_zone_name": dict(TRACED_ROAD, tz="Zone", zoneinfo={"Zone": "CST"},
                            opens=["{zoneinfo}/Zone"]),
    "opens_zone_rule": dict(TRACED_ROAD, tz="AAA5BBB", zoneinfo={"posixrules": "CST"},
                            opens=["{zoneinfo}/posixrules"]),
    "opens_zone_unset": dict(TRACED_ROAD, tz=None, opens=["/etc/localtime"]),
    "opens_nsswitch_hosts": dict(TRACED_ROAD, opens=["/etc/hosts"],
                                 static_opens=["/etc/nsswitch.conf", "/dev/urandom"]),
    "opens_host_conf_order": dict(TRACED_ROAD, nsswitch=NSSWITCH_NO_HOSTS,
                                  etc={"host.conf": "order hosts,bind\n"},
                                  opens=["/etc/hosts"], static_opens=["/etc/host.conf"]),
    "opens_svc_conf": dict(TRACED_ROAD, nsswitch=NSSWITCH_NO_HOSTS,
                           etc={"host.conf": "multi on\n", "svc.conf": "hosts=local,bind\n"},
                           opens=["/etc/hosts"], static_opens=["/etc/svc.conf"]),
    "opens_resolv_conf_lookup": dict(TRACED_ROAD, resolv="lookup file bind\n",
                                     opens=["/etc/hosts"], static_opens=["/etc/resolv.conf"]),
    "opens_failed_fetch": dict(scenario=None, golden="", stderr="log:.*connection refused",
                               trace=True, hosts=HOSTS_RATES, opens=["/etc/hosts"],
                               seconds=10),
    "nsswitch_modules": dict(TRACED_ROAD, nsswitch=NSSWITCH_MDNS, opens=["/etc/hosts"]),
    # The lookup counts against the 10 s connect bound, however many servers are asked.
    "name_servers_silent": dict(
        scenario=None, golden="", stderr="log:.*: timed out while connecting\\Z",
        seconds=10 + 2, name_servers=SILENT, nsswitch=NSSWITCH_MDNS),
    "search_domains_silent": dict(
        scenario=None, golden="", stderr="log:.*: timed out while connecting\\Z",
        seconds=10 + 2, name_servers=SILENT[:1], search=["a.kelvara.test", "b.kelvara.test"]),
}


# Replies that try to take more memory than a run may: each fails with one log line, and
# the run's peak RSS stays within the bound. Only native builds without sanitizers run
# them: an emulator's or a sanitizer's own memory would be measured.
MEMORY_CASES = {
    "gzip_over_bound": dict(
        scenario={"body": "a", "repeat": 64 * MB + 1, "encoding": "gzip"}, golden="",
        stderr=post_error("reply body larger than 67108864 bytes"), rss=RSS_BOUND_KIB,
        seconds=60),
    # A body of exactly the bound is taken: an envelope without data.
    "gzip_at_bound": dict(
        scenario={"prefix": "{", "body": " ", "repeat": 64 * MB - 2, "suffix": "}",
                  "encoding": "gzip"},
        golden="empty_list.txt", rss=RSS_BOUND_KIB, seconds=60),
    # Millions of empty records: an empty row takes some 17 bytes of the table's budget
    # and draws a line of about 90 bytes, so the drawn bound ends them first.
    "data_of_null": dict(scenario=data_of("null", 12 * MB), golden="",
                         stderr=TABLE_DRAWN_OVER_BOUND, rss=RSS_BOUND_KIB, seconds=120),
    "data_of_empty_objects": dict(scenario=data_of("{}", 20 * MB), golden="",
                                  stderr=TABLE_DRAWN_OVER_BOUND, rss=RSS_BOUND_KIB,
                                  seconds=120),
    "field_of_line_feeds": dict(
        scenario={"prefix": '{"code":0,"data":[{"currencyCHName":"', "body": "a\\n",
                  "repeat": 2000000, "suffix": '"}]}', "encoding": "gzip"},
        golden="", stderr=TABLE_OVER_BUDGET, rss=RSS_BOUND_KIB, seconds=60),
    # A reply with a non-zero code is logged whole: the body, a message of half of it and
    # the records of the rest are never held together with the log line's copy.
    "error_code_with_message_and_records": dict(
        scenario={"prefix": '{"code":1,"message":"', "body": "x", "repeat": 32 * MB,
                  "suffix": '","data":[' + "null," * (1600 * 1000) + "null]}"},
        golden="", stderr=r'log:resp code is 1, body is \{"code":1,"message":"x{33554432}".*\Z',
        rss=RSS_BOUND_KIB, seconds=120),
    # The memory of a small board is enough for a body at the bound ...
    "gzip_over_bound_small_memory": dict(
        scenario={"body": "a", "repeat": 64 * MB + 1, "encoding": "gzip"}, golden="",
        stderr=post_error("reply body larger than 67108864 bytes"), as_limit=AS_LIMIT_KIB,
        seconds=60),
    # ... and with less, the body's buffer finds no room: one log line, exit status 0.
    "gzip_over_bound_out_of_memory": dict(
        scenario={"body": "a", "repeat": 64 * MB + 1, "encoding": "gzip"}, golden="",
        stderr=post_error("out of memory"), as_limit=60000, seconds=60),
    # Room for the body, but not for the table that its records would make.
    "data_of_null_out_of_memory": dict(scenario=data_of("null", 12 * MB), golden="",
                                       stderr=r"log:out of memory\Z", as_limit=100000,
                                       seconds=120),
    # Every allocation that finds no room, in any library, ends as one log line: the run
    # is repeated under data limits (RLIMIT_DATA) that rise in small steps from where
    # nothing works to where the table prints, so that the failure meets each library in
    # turn (OpenSSL's handshake, libcurl, the resolver's thread, the program's own code).
    "data_limit_sweep": dict(scenario=REPORT_SCENARIO, golden="report30.txt",
                             data_sweep=(1024, 16, 3), seconds=120),
}


CASES = dict(REPORT_CASES, **FAULT_CASES, **NAME_CASES, **MEMORY_CASES)
GROUPS = {"report": REPORT_CASES, "faults": FAULT_CASES, "names": NAME_CASES,
          "memory": MEMORY_CASES}


# Hostile replies, readers and working directories, one row per way of breaking the run's
# bounds. Every row asserts: exit status 0; one log line naming the cause, or the whole
# table; the run's peak RSS within RSS_BOUND_KIB; at most STDOUT_BOUND bytes on standard
# output, counted as they arrive (the first 64 MiB are kept for the table's checks); and
# the end within the row's seconds. The cases of other groups that are rows here are the
# same objects, run with these assertions added (run_hostile, check_hostile). Native
# builds without sanitizers only, as for the memory group.
STDOUT_BOUND = 256 * MB


# Any request of the fetch, the first or one a redirect led to.
def fetch_error(cause):
    return r'log:Post "https://[^"]+": ' + cause + r"\Z"


# A string of 60 MiB of bytes that are not UTF-8 (some 60 KB on the wire).
INVALID_UTF8 = {"body_hex": "ff", "repeat": 60 * MB, "encoding": "gzip"}
# The one row of a record whose shown fields are all empty, in the report's columns.
EMPTY_ROW = ("|" + " " * 6 + "|" + " " * 6 + "|" + (" " * 12 + "|") * 4 + " " * 10
             + "|\n").encode()
ESC_OSC_PAIRS = 1 << 20  # "\x1b]" pairs: a 2 MiB cell that is 1 Mi columns wide
# The tab width of the folder above the case's working directory.
TAB_WIDTH_3 = "[*]\ntab_width = 3\n"
TAB_ROW = {"body": body([dict(USD, currencyENName="a\tb")])}


def redirects(count, final_path, **reply):
    """Routes of `count` redirect replies, the rate request's path first, each to the
    next path and the last to `final_path`; each is `reply` with its Location added."""
    paths = ["/exchanges/ns/getLatest"] + [f"/hop/{i}" for i in range(1, count)]
    targets = paths[1:] + [final_path]
    return {path: dict(reply, status=302,
                       headers=[["Location", "{base}" + target]] + reply.get("headers", []))
            for path, target in zip(paths, targets)}


SHOWN_KEYS = [b"currencyCHName", b"currencyENName", b"foreignBuy", b"foreignSell",
              b"cashBuy", b"cashSell"]


def blanked_fields(code):
    """A reply of one record whose shown fields each hold 10 MiB of bytes that are not
    UTF-8, each blanked by a duplicate key at once: its (bytes, count) parts."""
    parts = [(b'{"code":%d,"data":[{' % code, 1)]
    for i, key in enumerate(SHOWN_KEYS):
        parts += [(b'"%s":"' % key, 1), (b"\xff", 10 * MB),
                  (b'","%s":""' % key + (b"," if i + 1 < len(SHOWN_KEYS) else b""), 1)]
    return {"parts": parts + [(b"}]}", 1)]}


HOSTILE_CASES = {
    # The earlier table of hostile replies and readers, as their groups define them.
    **{name: CASES[name] for name in [
        "gzip_over_bound", "data_of_null", "data_of_empty_objects", "field_of_line_feeds",
        "name_servers_silent", "nonblocking_reader_late", "location_trailer"]},
    # Trailer lines count with the header lines, in one bound for the whole fetch.
    "trailers_past_bound": dict(
        scenario=dict(REPORT_SCENARIO, trailers=[["a", "b"]], trailer_repeat=4000000),
        golden="", stderr=post_error("reply headers larger than 307200 bytes"), seconds=30),
    "headers_across_redirects": dict(
        scenario={"body_file": "reply-30.json"},
        routes=redirects(9, "/final", headers=[["X-Pad", "p" * 40000]]), golden="",
        stderr=fetch_error("reply headers larger than 307200 bytes"), seconds=30),
    # A Content-Length that the program and libcurl could read differently is refused at
    # once; the server stalls after the first ten bytes, which are a whole reply.
    **{name: dict(scenario={"body": '{"code":0}', "length_values": values,
                            "stall_body": 10},
                  golden="", stderr=post_error("invalid Content-Length"), seconds=5)
       for name, values in [("content_length_differing", ["10", "73400320"]),
                            ("content_length_list", ["10, 73400320"]),
                            ("content_length_plus", ["+10"]),
                            ("content_length_trailing_text", ["10abc"])]},
    # Equal repeats are one length.
    "content_length_equal_repeats": dict(
        scenario={"body": '{"code":0}', "length_values": ["10", "10"]},
        golden="empty_list.txt", seconds=5),
    # Bytes that are not UTF-8 decode to three bytes each: charged as they are decoded
    # when shown, never built when not.
    "invalid_utf8_field": dict(
        scenario=dict(INVALID_UTF8, prefix='{"code":0,"data":[{"currencyCHName":"',
                      suffix='"}]}'),
        golden="", stderr=TABLE_OVER_BUDGET, seconds=120),
    "invalid_utf8_unshown_field": dict(
        scenario=dict(INVALID_UTF8, prefix='{"code":0,"data":[{"reference":"', suffix='"}]}'),
        golden=None, lines=5 + 3, contains=[EMPTY_ROW], seconds=120),
    "invalid_utf8_unknown_key": dict(
        scenario=dict(INVALID_UTF8, prefix='{"code":0,"data":[],"note":"', suffix='"}'),
        golden="empty_list.txt", seconds=120),
    # The message of a non-zero code is logged as the raw body, never decoded.
    "invalid_utf8_message": dict(
        scenario=dict(INVALID_UTF8, prefix='{"code":1,"message":"', suffix='"}'),
        golden="", stderr="log:resp code is 1, body is .*", logs_body=1, seconds=120),
    # Width measurement takes one pass over unterminated escape sequences: each ESC counts
    # 0 columns and each "]" one. The ESCs are removed, the "]"s stay.
    "esc_osc_unterminated": dict(
        scenario={"prefix": '{"code":0,"data":[{"currencyCHName":"', "body": "\\u001b]",
                  "repeat": ESC_OSC_PAIRS, "suffix": '"}]}', "encoding": "gzip"},
        golden=None, lines=5 + 3, seconds=20,
        first_line=b"+" + b"-" * (ESC_OSC_PAIRS + 2) + b"+------+",
        contains=[b"| " + b"]" * ESC_OSC_PAIRS + b" |"]),
    # Every row is as wide as the widest cell: 500 empty rows of a 1 MiB wide table would
    # draw some 530 MB.
    "drawn_over_bound": dict(
        scenario={"prefix": '{"code":0,"data":[{"currencyCHName":"', "body": "a",
                  "repeat": MB, "suffix": '"}' + ",null" * 500 + "]}", "encoding": "gzip"},
        golden="", stderr=TABLE_DRAWN_OVER_BOUND, seconds=30),
    # A parent's O_NONBLOCK on standard error: the reader starts two seconds late and
    # still gets the whole 60 MiB log line.
    "stderr_nonblocking_reader_late": dict(
        scenario={"prefix": '{"code":1,"message":"', "body": "x", "repeat": 60 * MB,
                  "suffix": '"}', "encoding": "gzip"},
        golden="", stderr="log:resp code is 1, body is .*", logs_body=1,
        stderr_reader="nonblocking_late", seconds=120),
    # An .editorconfig that is no regular file counts as unreadable: the tab width comes
    # from the folder above.
    **{name: dict(scenario=TAB_ROW, editorconfig=kind, parent_editorconfig=TAB_WIDTH_3,
                  golden=None, lines=5 + 3, contains=[b"| a   b |"], seconds=10)
       for name, kind in [("editorconfig_fifo", "fifo"),
                          ("editorconfig_urandom", "/dev/urandom")]},
    # Six shown fields, each given 10 MiB of bytes that are not UTF-8 (30 MiB decoded) and
    # then blanked by a duplicate key: each value's buffer goes when the next replaces it.
    "duplicate_keys_blank_fields": dict(
        scenario=blanked_fields(0), golden=None, lines=5 + 3, contains=[EMPTY_ROW],
        rss=145 * 1024, seconds=60),
    "duplicate_keys_blank_fields_code": dict(
        scenario=blanked_fields(1), golden="", stderr="log:resp code is 1, body is .*",
        logs_body=1, rss=145 * 1024, seconds=120),
    # A code of 63 MiB of digits is quoted in its error cut to 256 bytes, with its length.
    "code_number_huge": dict(
        scenario={"prefix": '{"code":', "body": "1", "repeat": 63 * MB, "suffix": "}",
                  "encoding": "gzip"},
        golden="", stderr=r"log:cannot decode JSON number 1{256}\.\.\. \(66060288 bytes\) "
        r"into code: out of the signed 32-bit range\Z", rss=90 * 1024, seconds=60),
    "code_number_huge_fraction": dict(
        scenario={"prefix": '{"code":1.', "body": "5", "repeat": 63 * MB, "suffix": "}",
                  "encoding": "gzip"},
        golden="", stderr=r"log:cannot decode JSON number 1\.5{254}\.\.\. \(66060290 bytes\) "
        r"into code: want an integer without fraction or exponent\Z", rss=90 * 1024,
        seconds=60),
    # A non-zero code after 1.8 million empty records and a 57 MiB message: what the table
    # held is given back before the log line's text, the whole body, is made.
    "error_code_after_records": dict(
        scenario={"parts": [(b'{"data":[', 1), (b"{},", 1800000), (b'{}],"message":"', 1),
                            (b"x", 57 * MB), (b'","code":1}', 1)]},
        golden="", stderr="log:resp code is 1, body is .*", logs_body=1, rss=150 * 1024,
        seconds=60),
    # Values nested 511 deep, in the reply and inside a record, under small stacks: the
    # reader never recurses, and the fetch has a stack of its own.
    **{f"nested_511_{where}_stack_{kib}k": dict(
        scenario={"body": text}, stack_kib=kib, seconds=10, **want)
       for kib in (16, 64)
       for where, text, want in [
           ("reply", '{"code":0,"x":' + "[" * 510 + "]" * 510 + ',"data":[]}',
            dict(golden="empty_list.txt")),
           ("record", '{"code":0,"data":[{"x":' + "[" * 508 + "]" * 508 + "}]}",
            dict(golden=None, lines=5 + 3, contains=[EMPTY_ROW]))]},
    # Redirect bodies are skipped but counted, with the final body, in one bound for the
    # whole fetch: nine of 7 MiB and a final reply of 2 MiB.
    "redirect_bodies_share_bound": dict(
        scenario={"prefix": "{", "body": " ", "repeat": 2 * MB,
                  "suffix": '"code":0,"data":[' + json.dumps(USD) + "]}"},
        routes=redirects(9, "/final", body="x", repeat=7 * MB), golden="",
        stderr=fetch_error("reply body larger than 67108864 bytes"), seconds=30),
    # Files that libraries read on the run's behalf are checked before any library reads
    # them: the resolver's (in a mount namespace of the row's own, with the build whose
    # API host is a name), each a FIFO or holding one 400 MiB line (a sparse file) ...
    **{name: dict(scenario=None, names=True, plant={file: kind}, golden="",
                  stderr=r'log:Post "https://rates\.kelvara\.test:\d+/exchanges/ns/getLatest": '
                  + re.escape(f"/etc/{file} ") + cause + r"\Z", seconds=5)
       for name, file, kind, cause in [
           ("resolv_conf_fifo", "resolv.conf", "fifo", "is not a regular file"),
           ("hosts_fifo", "hosts", "fifo", "is not a regular file"),
           ("hosts_long_line", "hosts", "127.0.0.1 ", "is larger than 4194304 bytes"),
           ("resolv_conf_long_search", "resolv.conf", "search ",
            "is larger than 4194304 bytes")]},
    # ... and beyond those, c-ares reads /etc/svc.conf when neither nsswitch.conf nor
    # host.conf gives the order of sources, and the key of its query ids from /dev/urandom
    # (a FIFO bound over the device) ...
    "svc_conf_fifo": dict(
        scenario=None, names=True, nsswitch=NSSWITCH_NO_HOSTS, etc={"host.conf": "multi on\n"},
        plant={"svc.conf": "fifo"}, golden="",
        stderr=r'log:Post "https://rates\.kelvara\.test:\d+/exchanges/ns/getLatest": '
        r"/etc/svc\.conf is not a regular file\Z", seconds=5),
    "urandom_fifo": dict(
        scenario=None, names=True, fifo_devices=["/dev/urandom"], golden="",
        stderr=r'log:Post "https://rates\.kelvara\.test:\d+/exchanges/ns/getLatest": '
        r"/dev/urandom is not a character device\Z", seconds=5),
    # ... and the zone file that TZ names, a FIFO, or the posixrules file that gives a rule
    # without dates its dates: the time is UTC, and the table prints.
    "tz_fifo": dict(scenario=REPORT_SCENARIO, tz_fifo=True, golden="report30.txt",
                    seconds=10),
    "tz_posixrules_fifo": dict(scenario=REPORT_SCENARIO, tz="AAA5BBB",
                               zoneinfo={"posixrules": "fifo"}, golden="report30.txt",
                               seconds=10),
    # A reader that never empties standard output: the table once begun gets no log line
    # after it, and the drawing's bound ends the run 34 s after the table's first byte
    # (which comes a few seconds after the start), with part of the table written.
    "reader_never_reads": dict(
        scenario=data_of(json.dumps(USD, ensure_ascii=False), 250000), golden=None,
        stdout="never_read", min_seconds=34, seconds=34 + 34, stderr=""),
    # The .editorconfig walk from a working directory 3,000 folders deep (a path of 6,000
    # bytes, longer than any path the kernel opens) reaches the folder above them all.
    "deep_working_directory": dict(scenario=TAB_ROW, deep=3000,
                                   parent_editorconfig=TAB_WIDTH_3, golden=None,
                                   lines=5 + 3, contains=[b"| a   b |"], seconds=10),
}
GROUPS["hostile"] = HOSTILE_CASES

MODES = {
    # A Chinese locale on a plain console turns East Asian mode on ...
    "on": {"LANG": "zh_CN.UTF-8", "TERM": "linux"},
    # ... and the override turns it off even there.
    "off": {"LANG": "zh_CN.UTF-8", "TERM": "linux", "KELVARA_EAST_ASIAN_WIDTH": "off"},
}


class Failure(Exception):
    pass


def start_server(opts, case, workdir):
    scenario = case.get("scenario")
    if scenario is None:
        return None, None
    scenario = dict(scenario)
    if "parts" in scenario:  # compressed here, as the parts arrive: fast, and small
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        packed = b"".join(packer.compress(piece * count)
                          for piece, count in scenario.pop("parts")) + packer.flush()
        scenario.update(body_hex=packed.hex(), content_encoding="gzip")
    if "body_file" in scenario:
        with open(os.path.join(opts.testdata, "e2e", scenario.pop("body_file")),
                  encoding="utf-8") as f:
            scenario["body"] = f.read()
    path = os.path.join(workdir, "scenario.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"default": scenario, "routes": case.get("routes", {})}, f)
    cert = case.get("cert", "server")
    record_dir = os.path.join(workdir, "requests")
    os.mkdir(record_dir)
    cmd = [sys.executable, opts.server, "--cert", os.path.join(opts.pki, cert + ".pem"),
           "--key", os.path.join(opts.pki, cert + ".key"), "--scenario", path,
           "--record-dir", record_dir, "--port", str(opts.port), "--lifetime", "120"]
    cmd += case.get("server_flags", [])
    server = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, start_new_session=True)
    deadline = time.monotonic() + 20
    line = ""
    while time.monotonic() < deadline:
        line = server.stdout.readline()
        if line.startswith("PORT ") or not line:
            break
    if not line.startswith("PORT "):
        stop(server)
        raise Failure("the test server did not start: " + server.stderr.read())
    return server, record_dir


def stop(server):
    if server is None:
        return
    try:
        os.killpg(server.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    server.wait(timeout=10)


def limit_address_space(kib):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    return apply


def limit_data(kib):
    def apply():
        resource.setrlimit(resource.RLIMIT_DATA, (kib * 1024, kib * 1024))
    return apply


def wait_measured(proc, argv, deadline, limit):
    """Waits for `proc` until `deadline` (killing it then); returns its wait status and
    resource usage."""
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            return status, usage
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            raise subprocess.TimeoutExpired(argv, limit)
        time.sleep(0.05)


def run_measured(argv, env, workdir, limit, preexec_fn=None):
    """Runs kelvara and returns (out, err, exit status, its own peak RSS in KiB)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, preexec_fn=preexec_fn)
        status, usage = wait_measured(proc, argv, time.monotonic() + limit, limit)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return out.read(), err.read(), proc.returncode, usage.ru_maxrss


def read_late(argv, env, workdir, limit, delay):
    """Runs kelvara with its standard output a non-blocking pipe that is read only after
    `delay` seconds; returns (out, err, exit status)."""
    read_fd, write_fd = os.pipe()
    flags = fcntl.fcntl(write_fd, fcntl.F_GETFL)
    fcntl.fcntl(write_fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=write_fd, stderr=err)
        os.close(write_fd)
        time.sleep(delay)
        chunks = []
        deadline = time.monotonic() + limit
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise subprocess.TimeoutExpired(argv, limit)
                ready, _, _ = select.select([read_fd], [], [], left)
                if not ready:
                    continue
                chunk = os.read(read_fd, 1 << 16)
                if not chunk:
                    break
                chunks.append(chunk)
            proc.wait(timeout=max(deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        finally:
            os.close(read_fd)
        err.seek(0)
        return b"".join(chunks), err.read(), proc.returncode


TERMINAL_TITLE = "kelvara-e2e"
TERMINAL_DONE = re.compile(r"^AFTER (\d+)$", re.M)


def tmux_show(name, argv, env, scratch, cwd, limit):
    """Runs `argv` in a pane of a tmux server of its own, 200 columns by 50 lines, between
    the lines BEFORE (which sets the pane's title) and AFTER <exit status>, after which the
    pane stays open (a dead pane's notice would scroll it) until the server is killed.
    Returns the visible pane, the pane's title, tmux's paste buffers, the pane with its
    attributes as SGR sequences, and the bytes the pane received, once AFTER shows.
    Standard error goes to `scratch`/`name`.stderr; the server's socket is beside it."""
    socket_path = os.path.join(scratch, name + ".sock")
    config = os.path.join(scratch, "tmux.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write("set -g set-clipboard on\n")
    tmux = ["tmux", "-u", "-S", socket_path, "-f", config]
    tmux_env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}
    words = ["env", "-i"] + [k + "=" + v for k, v in env.items()] + argv
    # The command waits (at most 10 s) until the pane's bytes are piped to a file.
    go = os.path.join(scratch, name + ".go")
    received = os.path.join(scratch, name + ".received")
    command = (f"i=0; while [ ! -e {shlex.quote(go)} ] && [ $i -lt 100 ]; do "
               f"sleep 0.1; i=$((i+1)); done; "
               f"printf '\\033]2;{TERMINAL_TITLE}\\007BEFORE\\n'; "
               f"{shlex.join(words)} 2>{shlex.quote(os.path.join(scratch, name + '.stderr'))}; "
               f"printf 'AFTER %d\\n' $?; exec sleep {int(limit) + 10}")

    def run(*args):
        try:
            done = subprocess.run(tmux + list(args), env=tmux_env, cwd=cwd,
                                  capture_output=True, text=True, timeout=10)
        except FileNotFoundError:
            raise Failure("tmux is missing: tools/bootstrap.sh test installs it") from None
        if done.returncode != 0:
            raise Failure(f"tmux {args[0]}: status {done.returncode}: {done.stderr}")
        return done.stdout
    try:
        run("new-session", "-d", "-x", "200", "-y", "50", "-s", "e2e", "-c", cwd,
            "sh", "-c", command)
        run("pipe-pane", "-o", "-t", "e2e", "cat > " + shlex.quote(received))
        open(go, "w").close()
        deadline = time.monotonic() + limit
        while True:
            pane = run("capture-pane", "-p", "-t", "e2e")
            if TERMINAL_DONE.search(pane):
                break
            if time.monotonic() > deadline:
                raise Failure(f"AFTER did not show within {limit} s:\n{pane}")
            time.sleep(0.1)
        title = run("display-message", "-p", "-t", "e2e", "#{pane_title}").rstrip("\n")
        styled = run("capture-pane", "-p", "-e", "-t", "e2e")
        buffers = run("list-buffers")
        raw = b""
        # The terminal's line discipline ends the piped lines with CR LF.
        while not re.search(rb"AFTER \d+\r?\n", raw):
            if time.monotonic() > deadline:
                raise Failure(f"the piped bytes did not reach AFTER within {limit} s")
            time.sleep(0.05)
            with open(received, "rb") as f:
                raw = f.read()
        return pane, title, buffers, styled, raw.decode("utf-8", "replace")
    finally:
        if shutil.which("tmux"):
            subprocess.run(tmux + ["kill-server"], env=tmux_env, capture_output=True,
                           timeout=10)


# What a terminal keeps in force between cells: SGR attributes, and an OSC 8 link.
SGR = re.compile(r"\x1b\[([0-9:;]*)m")
TERMINAL_STATE = re.compile(r"\x1b\[([0-9:;]*)m|\x1b\]8;[^;\x07\x1b]*;([^\x07\x1b]*)"
                            r"(?:\x07|\x1b\\)")


def state_at(text, end):
    """The SGR parameters in force since the last reset and the URL of the open link (or
    None) once `text` has been written up to offset `end`."""
    style, link = [], None
    for m in TERMINAL_STATE.finditer(text, 0, end):
        if m.group(1) is not None:
            for param in m.group(1).split(";"):
                style = [] if param in ("", "0") else style + [param]
        else:
            link = m.group(2) or None
    return style, link


def concealed_after(styled, start):
    """The visible text of tmux's `styled` capture from offset `start` on that the pane
    draws concealed (SGR 8, ended by 0 or 28)."""
    concealed, hidden, pos = [], False, 0
    for m in list(SGR.finditer(styled)) + [None]:
        end = m.start() if m else len(styled)
        if hidden and end > start:
            concealed.append(styled[max(pos, start):end])
        if m:
            for param in m.group(1).split(";"):
                hidden = True if param == "8" else False if param in ("", "0", "28") else hidden
            pos = m.end()
    return "".join(concealed).strip()


NOTES_START = "备注："


def check_state_after_table(styled, raw):
    """Fails when the note lines or the shell's AFTER line are concealed in the pane, or
    when the bytes the pane received leave a style or a link in force there."""
    notes = styled.find(NOTES_START)
    if notes < 0:
        raise Failure(f"the pane shows no note lines:\n{styled}")
    concealed = concealed_after(styled, notes)
    if concealed:
        raise Failure(f"the pane draws concealed: {concealed!r}")
    for marker in (NOTES_START, "AFTER"):
        style, link = state_at(raw, raw.find(marker))
        if style or link:
            raise Failure(f"at {marker!r} the terminal still has SGR {style} and link "
                          f"{link!r} in force")


def run_in_terminal(argv, env, scratch, cwd, limit, raw_cell=None):
    """Runs kelvara in a real terminal and returns (the lines between BEFORE and AFTER,
    standard error, exit status). Without `raw_cell`, the pane's title must be the one set
    before, no paste buffer may have been made, and BEFORE must still be the pane's first
    line; with it, nothing after the table may be concealed or linked
    (check_state_after_table). The same checks are first shown to fail on the raw cell
    (HOSTILE_CELL by default) followed by the note lines, so that they can fail at all."""
    raw = os.path.join(scratch, "raw")
    with open(raw, "w", encoding="utf-8") as f:
        f.write("美元" + (raw_cell or HOSTILE_CELL) + "\n" + NOTES_START + "\n")
    pane, title, buffers, styled, received = tmux_show("raw", ["cat", raw], {}, scratch,
                                                       scratch, 10)
    if raw_cell is None:
        if title == TERMINAL_TITLE or not buffers or pane.startswith("BEFORE\n"):
            raise Failure(f"tmux did not act on the raw cell (title {title!r}, buffers "
                          f"{buffers!r}), so the checks would prove nothing:\n{pane}")
    else:
        try:
            check_state_after_table(styled, received)
        except Failure:
            pass
        else:
            raise Failure(f"the raw cell left nothing in force, so the checks would prove "
                          f"nothing:\n{styled!r}")
    pane, title, buffers, styled, received = tmux_show("kelvara", argv, env, scratch, cwd,
                                                       limit)
    if title != TERMINAL_TITLE:
        raise Failure(f"the pane's title became {title!r}")
    if buffers:
        raise Failure(f"a paste buffer was set (OSC 52): {buffers!r}")
    if not pane.startswith("BEFORE\n"):
        raise Failure(f"the screen was cleared or written over:\n{pane}")
    if raw_cell is not None:
        check_state_after_table(styled, received)
    done = TERMINAL_DONE.search(pane)
    with open(os.path.join(scratch, "kelvara.stderr"), "rb") as f:
        err = f.read()
    return (pane[len("BEFORE\n"):done.start()].encode("utf-8"), err,
            int(done.group(1)))


# The file-size limit of the write-failure rows, and the first bytes of a log line of a
# failed request that fill it.
FILE_SIZE_LIMIT = 64
LOG_LINE_HEAD = re.compile(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
                           + "获取工商银行牌价错误：".encode() + rb'Post "https')


def run_write_failure(opts, case, argv, env, workdir, limit):
    """Runs kelvara with one standard stream failing as the case says, the other a file.
    Checks what reached the failing stream; returns (out, err, exit status) with the
    failing stream's bytes left out."""
    stream, kind = case["write_failure"]
    with tempfile.TemporaryFile() as other, tempfile.TemporaryFile() as kept:
        preexec = None
        if kind == "reader_gone":
            read_fd, target = os.pipe()
            os.close(read_fd)
        elif kind == "full":
            target = os.open("/dev/full", os.O_WRONLY)
        else:
            target = os.dup(kept.fileno())
            preexec = lambda: resource.setrlimit(
                resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
        out, err = (target, other) if stream == "stdout" else (other, target)
        try:
            proc = subprocess.run(argv, env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=limit,
                                  preexec_fn=preexec)
        finally:
            os.close(target)
        other.seek(0)
        kept.seek(0)
        written = kept.read()
        if kind == "file_size":
            if stream == "stdout":
                with open(os.path.join(opts.testdata, "e2e", "report30.txt"), "rb") as f:
                    want = f.read()[:FILE_SIZE_LIMIT]
                ok = written == want
            else:
                ok = (len(written) == FILE_SIZE_LIMIT
                      and LOG_LINE_HEAD.fullmatch(written) is not None)
            if not ok:
                raise Failure(f"{stream} holds {written!r}, want the first "
                              f"{FILE_SIZE_LIMIT} bytes of the whole output")
        rest = other.read()
        return ((b"", rest) if stream == "stdout" else (rest, b"")) + (proc.returncode,)


def run_data_sweep(opts, case, argv, env, workdir, limit):
    """Runs kelvara under rising data limits (start KiB, step KiB) until it has printed the
    table `successes` times in a row. The sweep begins at the first limit under which the
    banner prints: below it the executable cannot start (its own writable pages, the
    loader's), which no code of the run decides. Each run must end with status 0 and
    either the table or one log line and nothing on standard output. Returns the last
    run's (out, err, exit status)."""
    start_kib, step_kib, successes = case["data_sweep"]
    with open(os.path.join(opts.testdata, "e2e", case["golden"]), "rb") as f:
        table = f.read()
    kib = start_kib
    while True:
        if kib > 64 * 1024:
            raise Failure("the banner does not print under any data limit up to 64 MiB")
        out, _, code, _ = run_measured(argv + ["-author"], env, workdir, limit,
                                       limit_data(kib))
        if code == 0 and out:
            break
        kib += step_kib
    in_a_row = 0
    while in_a_row < successes:
        if kib > 64 * 1024:
            raise Failure("no data limit up to 64 MiB let the table print")
        out, err, code, _ = run_measured(argv, env, workdir, limit, limit_data(kib))
        if code != 0:
            raise Failure(f"under a data limit of {kib} KiB: exit status {code}, {err!r}")
        if out == table and err == b"":
            in_a_row += 1
        else:
            in_a_row = 0
            if out != b"":
                raise Failure(f"under a data limit of {kib} KiB: output {out[:200]!r}")
            check_stderr("log:.+", err, "kelvara")
        kib += step_kib
    return out, err, code


def leave_alarm_pending():
    """In the child before the exec: blocks SIGALRM and raises it. A blocked signal stays
    pending, and the mask and the pending signal both survive the exec."""
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGALRM])
    signal.raise_signal(signal.SIGALRM)


def run_kelvara(opts, case, env, workdir):
    """Returns (out, err, exit status, seconds, peak RSS in KiB or None)."""
    kelvara = opts.kelvara_names if opts.case in NAME_CASES else opts.kelvara
    argv = opts.wrapper + [kelvara] + case.get("args", [])
    if case.get("trace"):
        argv = ["strace", "-f", "-qq", "-e", "trace=open,openat,openat2",
                "-o", os.path.join(workdir, "..", "trace")] + argv
    mode = case.get("stdout")
    limit = case.get("seconds", 20) * opts.slowdown + 30
    start = time.monotonic()
    if "write_failure" in case:
        out, err, code = run_write_failure(opts, case, argv, env, workdir, limit)
        return out, err, code, time.monotonic() - start, None
    if "data_sweep" in case:
        out, err, code = run_data_sweep(opts, case, argv, env, workdir, limit)
        return out, err, code, time.monotonic() - start, None
    if "rss" in case or "as_limit" in case or "data_limit" in case:
        preexec = (limit_address_space(case["as_limit"]) if "as_limit" in case
                   else limit_data(case["data_limit"]) if "data_limit" in case else None)
        out, err, code, rss = run_measured(argv, env, workdir, limit, preexec)
        return out, err, code, time.monotonic() - start, rss
    if mode == "nonblocking_late":
        out, err, code = read_late(argv, env, workdir, limit, 2.0)
        return out, err, code, time.monotonic() - start, None
    if mode == "tmux":
        out, err, code = run_in_terminal(argv, env, opts.workdir, workdir, limit,
                                         case.get("raw_cell"))
        return out, err, code, time.monotonic() - start, None
    if mode == "head1":
        proc = subprocess.Popen(argv, env=env, cwd=workdir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        first = proc.stdout.readline()
        proc.stdout.close()  # the reader goes away after one line
        proc.stdout = None
        try:
            _, err = proc.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
        return first, err, proc.returncode, time.monotonic() - start, None
    if mode == "closed":
        proc = subprocess.run(argv, env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=limit, preexec_fn=lambda: os.close(1))
        return b"", proc.stderr, proc.returncode, time.monotonic() - start, None
    proc = subprocess.run(argv, env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=limit,
                          preexec_fn=leave_alarm_pending if case.get("alarm_pending") else None)
    return proc.stdout, proc.stderr, proc.returncode, time.monotonic() - start, None


def check(opts, name, case, out, err, code, elapsed, record_dir, rss):
    want_exit = case.get("exit", 0)
    if code != want_exit:
        raise Failure(f"exit status {code}, want {want_exit}; stderr: {err!r}")
    golden = case.get("golden", "")
    if golden is not None:
        if golden == "":
            if out != b"":
                raise Failure(f"standard output should be empty, got {out[:300]!r}")
        else:
            path = os.path.join(opts.testdata, "e2e", golden.format(mode=opts.mode))
            if opts.update:
                with open(path, "wb") as f:
                    f.write(out)
            else:
                with open(path, "rb") as f:
                    want = f.read()
                if out != want:
                    raise Failure(f"standard output differs from {path}:\n"
                                  f"--- got ---\n{out.decode('utf-8', 'replace')}"
                                  f"--- want ---\n{want.decode('utf-8', 'replace')}")
    elif case.get("stdout") == "head1" and not out.startswith(b"+"):
        raise Failure(f"the first line should be the table's border, got {out!r}")
    want_lines = case.get("lines")
    if want_lines is not None:
        got_lines = out.count(b"\n")
        if got_lines != want_lines or not out.endswith("为准。\n".encode("utf-8")):
            raise Failure(f"{len(out)} bytes in {got_lines} lines arrived, want "
                          f"{want_lines} lines ending with the notes")
    check_stderr(case.get("stderr", ""), err, opts.kelvara)
    seconds = case.get("seconds")
    if seconds is not None and elapsed > seconds * opts.slowdown:
        raise Failure(f"took {elapsed:.1f} s, bound {seconds * opts.slowdown:.0f} s")
    if elapsed < case.get("min_seconds", 0):
        raise Failure(f"took {elapsed:.1f} s, less than {case['min_seconds']} s")
    bound = case.get("rss")
    if bound is not None and rss > bound:
        raise Failure(f"peak RSS {rss / 1024:.1f} MiB, bound {bound / 1024:.0f} MiB")
    want_requests = case.get("requests")
    if want_requests is not None and record_dir is not None:
        got = len([f for f in os.listdir(record_dir) if f.startswith("request-")])
        if got != want_requests:
            raise Failure(f"the server saw {got} requests, want {want_requests}")
    if case.get("trace"):
        check_trace(os.path.join(opts.workdir, "trace"), case, opts)
    peak = f", peak RSS {rss / 1024:.1f} MiB" if rss is not None else ""
    print(f"{name} [{opts.mode}]: ok in {elapsed:.2f} s{peak}")


def check_stderr(spec, err, kelvara):
    """Checks standard error against a case's "stderr" spec. A log: pattern must match the
    whole message of the one entry that standard error holds."""
    text = err.decode("utf-8", "replace")
    if spec == "":
        if err != b"":
            raise Failure(f"standard error should be empty, got {text!r}")
    elif spec.startswith("usage:"):
        want = spec[len("usage:"):] + USAGE.format(argv0=kelvara)
        if text != want:
            raise Failure(f"standard error {text!r}, want {want!r}")
    elif spec.startswith("log:"):
        if len(LOG_ENTRY_START.findall(text)) > 1:
            raise Failure(f"more than one log entry: {text!r}")
        m = LOG_LINE.fullmatch(text)
        if not m:
            raise Failure(f"standard error is not one log line: {text!r}")
        if not re.fullmatch(spec[len("log:"):], m.group("message"), re.S):
            raise Failure(f"log message {m.group('message')!r} does not match "
                          f"{spec[len('log:'):]!r}")


# The checker's own cases: (name, stderr spec, standard error, the failure it must raise
# or None). A checker that let these through would pass a program that logs twice.
STAMP = "2026/12/16 10:30:00 获取工商银行牌价错误："
REFUSED = 'Post "https://localhost:1/exchanges/ns/getLatest": connection refused'
CHECKER_CASES = [
    ("one entry", "log:.*connection refused", STAMP + REFUSED + "\r\n", None),
    ("one entry of several lines", r"log:resp code is 1, body is a\r\nb\n", STAMP +
     "resp code is 1, body is a\r\nb\n\r\n", None),
    ("the entry doubled", "log:.*connection refused",
     (STAMP + REFUSED + "\r\n") * 2, "more than one log entry"),
    ("a second entry on a line of the first", "log:.*refused",
     STAMP + "refused\n" + STAMP + "refused\r\n", "more than one log entry"),
    ("no CR LF at the end", "log:.*connection refused", STAMP + REFUSED + "\n",
     "not one log line"),
    ("text after the entry", "log:.*connection refused",
     STAMP + REFUSED + "\r\nmore", "not one log line"),
    ("text before the entry", "log:.*connection refused",
     "warning\n" + STAMP + REFUSED + "\r\n", "not one log line"),
    ("a pattern that matches the start only", "log:.*connection refused",
     STAMP + REFUSED + " (and more)\r\n", "does not match"),
    ("a pattern that matches the end only", "log:connection refused",
     STAMP + REFUSED + "\r\n", "does not match"),
    ("nothing logged", "log:.*", "", "not one log line"),
]


def self_test():
    """Runs the checker over CHECKER_CASES; returns the exit status."""
    failed = 0
    for name, spec, text, want in CHECKER_CASES:
        try:
            check_stderr(spec, text.encode("utf-8"), "kelvara")
            got = None
        except Failure as e:
            got = str(e)
        if (want is None) != (got is None) or (want is not None and want not in got):
            print(f"checker case {name!r}: raised {got!r}, want {want!r}", file=sys.stderr)
            failed += 1
    passed = len(CHECKER_CASES) - failed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


SHARED_OBJECT = re.compile(r'"[^"]*(\.so(\.[0-9.]+)?|/ld\.so\.cache)"')
# One open in strace's words: the path, then the flags (openat2's inside its struct).
OPEN_CALL = re.compile(r'\bopen(?:at2?)?\((?:[^,"]+, )?"(?P<path>(?:[^"\\]|\\.)*)", '
                       r'(?:\{flags=)?(?P<flags>[A-Z0-9_|]+)')
# Flags under which an open returns at once, whatever the file is.
NEVER_BLOCKS = ("O_NONBLOCK", "O_DIRECTORY", "O_PATH")


def is_static(path):
    """Whether the ELF executable at `path` has no program interpreter (no loader)."""
    with open(path, "rb") as f:
        head = f.read(64)
        wide = head[4] == 2
        order = "<" if head[5] == 1 else ">"
        phoff, = struct.unpack_from(order + ("Q" if wide else "I"), head, 32 if wide else 28)
        entsize, count = struct.unpack_from(order + "HH", head, 54 if wide else 42)
        f.seek(phoff)
        table = f.read(entsize * count)
    return all(struct.unpack_from(order + "I", table, i * entsize)[0] != 3  # PT_INTERP
               for i in range(count))


def uncovered_opens(trace, static):
    """The opens of `trace` that could block on a file nobody looked at first: each path
    opened without O_NONBLOCK must have been opened with it earlier, as the start-up
    check does. A dynamic executable's shared objects are its own code, which the
    loader maps before main."""
    looked_at, uncovered = set(), []
    for line in trace.splitlines():
        m = OPEN_CALL.search(line)
        if not m:
            continue
        if any(flag in m.group("flags").split("|") for flag in NEVER_BLOCKS):
            looked_at.add(m.group("path"))
        elif m.group("path") not in looked_at and (static or not SHARED_OBJECT.search(line)):
            uncovered.append(line)
    return uncovered


def check_trace(path, case, opts):
    """The run opened every file that the case's road leads to (`opens`, and
    `static_opens` in the static executable), blocked on none that the start-up check
    had not looked at, and (static) opened no shared object."""
    with open(path, encoding="utf-8", errors="replace") as f:
        trace = f.read()
    static = is_static(opts.kelvara_names)
    blocking = {m.group("path") for m in map(OPEN_CALL.search, trace.splitlines())
                if m and "O_NONBLOCK" not in m.group("flags")}
    for want in case.get("opens", []) + (case.get("static_opens", []) if static else []):
        want = want.format(zoneinfo=os.path.join(opts.workdir, "zoneinfo"))
        if want not in blocking:
            raise Failure(f"the trace shows no open of {want}, so the road was not taken:"
                          f"\n{trace}")
    uncovered = uncovered_opens(trace, static)
    if uncovered:
        raise Failure("files opened without a look first:\n" + "\n".join(uncovered))
    opened = [line for line in trace.splitlines() if SHARED_OBJECT.search(line)]
    if static and opened:
        raise Failure("the program opened shared objects:\n" + "\n".join(opened))


def unshare_command(net):
    """The command that runs what follows it in new mount (and network) namespaces, as
    root in them: without root, in a user namespace that maps the caller to root."""
    cmd = ["unshare"]
    if os.geteuid() != 0:
        cmd += ["--user", "--map-root-user"]
    cmd += ["--mount", "--propagation", "private"]
    return cmd + ["--net"] if net else cmd


def namespaces_work():
    try:
        return subprocess.run(unshare_command(True) + ["true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30, check=False).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def plan():
    namespaces = namespaces_work()
    print("namespaces " + ("yes" if namespaces else "no"))
    for group, cases in sorted(GROUPS.items()):
        for name in cases:
            # A row whose host files are planted needs a mount namespace of its own.
            if namespaces or not cases[name].get("names"):
                print(group, name)
    return 0


def own_network(opts, case):
    return opts.isolate or bool(case.get("name_servers"))


def enter_namespaces(opts, case):
    """Runs this script again in new namespaces; returns its exit status."""
    cmd = unshare_command(own_network(opts, case))
    cmd += [sys.executable, os.path.abspath(__file__)] + sys.argv[1:] + ["--inside"]
    return subprocess.run(cmd, timeout=900, check=False).returncode


class Drain(threading.Thread):
    """Reads a pipe to its end, after `delay` seconds: counts every byte and keeps the
    first `keep` of them."""

    def __init__(self, fd, keep, delay, stop):
        super().__init__(daemon=True)
        self.fd, self.keep, self.delay, self.stop = fd, keep, delay, stop
        self.count = 0
        self.chunks = []

    def run(self):
        if self.delay:
            self.stop.wait(self.delay)
        while True:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                return
            kept = min(self.count, self.keep)
            if kept < self.keep:
                self.chunks.append(chunk[:self.keep - kept])
            self.count += len(chunk)

    def kept(self):
        return b"".join(self.chunks)


def plant_editorconfig(case, cwd):
    """Puts the row's .editorconfig in the working directory (a FIFO, or a link to a
    device) and the one of the folder above."""
    kind = case.get("editorconfig")
    if kind == "fifo":
        os.mkfifo(os.path.join(cwd, ".editorconfig"))
    elif kind:
        os.symlink(kind, os.path.join(cwd, ".editorconfig"))
    if "parent_editorconfig" in case:
        with open(os.path.join(os.path.dirname(cwd), ".editorconfig"), "w",
                  encoding="utf-8") as f:
            f.write(case["parent_editorconfig"])


def make_deep(top, levels):
    """Makes `levels` nested folders "d" in `top`, by descriptor since their path is too
    long to name; returns a descriptor of the deepest."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        os.mkdir("d", dir_fd=fd)
        deeper = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    return fd


def remove_deep(deepest, levels):
    """Removes what make_deep made, from the bottom up by descriptor (a recursive removal
    would pass the interpreter's recursion limit), and closes `deepest`."""
    fd = deepest
    for _ in range(levels):
        parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = parent
        os.rmdir("d", dir_fd=fd)
    os.close(fd)


def run_hostile(opts, case, env, cwd):
    """Runs kelvara with standard output and standard error pipes that are drained as they
    fill (or, for a late reader, two seconds after the start, with the writer's end made
    non-blocking). Returns (kept output, output bytes, error bytes, exit status, seconds,
    peak RSS in KiB)."""
    plant_editorconfig(case, cwd)
    kelvara = (opts.kelvara_names if opts.case in NAME_CASES or case.get("names")
               else opts.kelvara)
    argv = opts.wrapper + [kelvara] + case.get("args", [])
    if "stack_kib" in case:
        argv = ["prlimit", "--stack={0}:{0}".format(case["stack_kib"] * 1024)] + argv
    limit = case.get("seconds", 20) * opts.slowdown + 30
    never = case.get("stdout") == "never_read"
    streams = [(os.pipe(), case.get("stdout") == "nonblocking_late", 64 * MB),
               (os.pipe(), case.get("stderr_reader") == "nonblocking_late", 128 * MB)]
    for (_, write_fd), late, _ in streams:
        if late:
            flags = fcntl.fcntl(write_fd, fcntl.F_GETFL)
            fcntl.fcntl(write_fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    stop = threading.Event()
    # A reader that never reads starts only once the program has ended (`stop`).
    drains = [Drain(read_fd, keep, 3600 if never and i == 0 else 2.0 if late else 0, stop)
              for i, ((read_fd, _), late, keep) in enumerate(streams)]
    deep = make_deep(cwd, case["deep"]) if "deep" in case else None
    start = time.monotonic()
    try:
        proc = subprocess.Popen(argv, env=env, cwd=None if deep else cwd,
                                stdin=subprocess.DEVNULL, stdout=streams[0][0][1],
                                stderr=streams[1][0][1],
                                preexec_fn=(lambda: os.fchdir(deep)) if deep else None)
    finally:
        for (_, write_fd), _, _ in streams:
            os.close(write_fd)
    for drain in drains:
        drain.start()
    try:
        status, usage = wait_measured(proc, argv, start + limit, limit)
        elapsed = time.monotonic() - start
    finally:
        stop.set()
        for drain in drains:
            drain.join(timeout=30)  # the writer is gone: the pipe is at its end
    if deep:
        remove_deep(deep, case["deep"])
    if any(drain.is_alive() for drain in drains):
        raise Failure("a standard stream did not end with the program")
    for (read_fd, _), _, _ in streams:
        os.close(read_fd)
    out, err = drains
    return (out.kept(), out.count, err.kept(), os.waitstatus_to_exitcode(status), elapsed,
            usage.ru_maxrss)


def raw_body(scenario):
    """The reply body the server sends for `scenario`, before any compression."""
    if "parts" in scenario:
        return b"".join(piece * count for piece, count in scenario["parts"])
    if "body_hex" in scenario:
        piece = bytes.fromhex(scenario["body_hex"])
    else:
        piece = scenario.get("body", "").encode("utf-8")
    return b"".join([scenario.get("prefix", "").encode("utf-8"),
                     piece * int(scenario.get("repeat", 1)),
                     scenario.get("suffix", "").encode("utf-8")])


LOG_PREFIX = re.compile(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + "获取工商银行牌价错误：".encode())


def check_hostile(case, out, out_count, err, rss):
    """The bounds every hostile row keeps, and the row's own checks of the table or of
    the whole log line."""
    if out_count > STDOUT_BOUND:
        raise Failure(f"{out_count} bytes on standard output, bound {STDOUT_BOUND}")
    bound = case.get("rss", RSS_BOUND_KIB)
    if rss > bound:
        raise Failure(f"peak RSS {rss / 1024:.1f} MiB, bound {bound / 1024:.0f} MiB")
    if "logs_body" in case:
        want = b"resp code is %d, body is " % case["logs_body"] + raw_body(case["scenario"])
        head = err[:len(err) - len(want) - 2]
        if (not err.endswith(want + b"\r\n")) or not LOG_PREFIX.fullmatch(head):
            raise Failure(f"standard error ({len(err)} bytes) is not the log line of the "
                          f"whole body ({len(want)} bytes): {err[:200]!r}...{err[-50:]!r}")
    if case.get("golden", "") is None and "lines" in case:
        lines = out.split(b"\n")[:-4]  # the table, without the three note lines
        if not lines or lines[-1] != lines[0] or not lines[0].startswith(b"+"):
            raise Failure("the table does not end with the border line it starts with")
        if not lines[0].startswith(case.get("first_line", b"+")):
            raise Failure(f"the table's border line begins {lines[0][:100]!r}")
    for want in case.get("contains", []):
        if want not in out:
            raise Failure(f"standard output lacks {want[:100]!r}"
                          f"{'...' if len(want) > 100 else ''}")


def bring_up_loopback():
    import fcntl
    import struct
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        flags = struct.unpack("16sH", fcntl.ioctl(s, siocgifflags,
                                                 struct.pack("16sH14x", b"lo", 0))[:18])[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))


def plant_host_file(path, kind):
    """Makes the file at `path` a FIFO (kind "fifo"), or one line of 400 MiB that starts
    with `kind` (a sparse file: it takes no disk)."""
    if kind == "fifo":
        os.unlink(path)
        os.mkfifo(path)
    elif kind:
        with open(path, "w", encoding="utf-8") as f:
            f.write(kind)
        os.truncate(path, 400 * MB)


def private_etc(workdir):
    """Lays a layer over /etc in this mount namespace, kept in a tmpfs of the case's own:
    what the case writes there, new files included, stays out of the machine's /etc."""
    layer = os.path.join(workdir, "etc-layer")
    os.mkdir(layer)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", layer], check=True, timeout=30)
    os.mkdir(os.path.join(layer, "upper"))
    os.mkdir(os.path.join(layer, "work"))
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    f"lowerdir=/etc,upperdir={layer}/upper,workdir={layer}/work", "/etc"],
                   check=True, timeout=30)


def zone_file(abbreviation):
    """A zone file (TZif, version 1) of one time type: 8 hours east, `abbreviation`."""
    name = abbreviation.encode() + b"\0"
    counts = struct.pack(">6l", 0, 0, 0, 0, 1, len(name))  # one type, no transitions
    return b"TZif" + b"\0" * 16 + counts + struct.pack(">lBB", 8 * 3600, 0, 0) + name


def make_zoneinfo(files, workdir):
    """Makes the folder `zoneinfo` of the case's zone files (name -> abbreviation, or
    "fifo"); returns its path."""
    folder = os.path.join(workdir, "zoneinfo")
    os.mkdir(folder)
    for name, kind in files.items():
        path = os.path.join(folder, name)
        if kind == "fifo":
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(zone_file(kind))
    return folder


def set_up_names(case, workdir):
    """Puts the case's /etc files in place in this mount namespace (and its devices, each
    a FIFO bound over the device) and opens its silent name servers (the loopback
    interface is up); returns the sockets, which must stay open."""
    resolv = case.get("resolv", "")
    resolv += "".join(f"nameserver {a}\n" for a in case.get("name_servers", []))
    if case.get("search"):
        resolv += "search " + " ".join(case["search"]) + "\n"
    files = {"hosts": case.get("hosts", HOSTS), "resolv.conf": resolv,
             "nsswitch.conf": case.get("nsswitch", "hosts: files dns\n")}
    files.update(case.get("etc", {}))
    files.update({name: "" for name in case.get("plant", {}) if name not in files})
    private_etc(workdir)
    for name, text in files.items():
        path = "/etc/" + name
        if os.path.lexists(path):
            os.unlink(path)  # a link would lead the write out of the layer
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        plant_host_file(path, case.get("plant", {}).get(name))
    for device in case.get("fifo_devices", []):
        fifo = os.path.join(workdir, os.path.basename(device))
        os.mkfifo(fifo)
        subprocess.run(["mount", "--bind", fifo, device], check=True, timeout=30)
    servers = []
    if case.get("name_servers"):
        for address in case["name_servers"]:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((address, 53))
            servers.append(s)
    return servers


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kelvara")
    parser.add_argument("--kelvara-names")
    parser.add_argument("--server")
    parser.add_argument("--pki")
    parser.add_argument("--port", type=int)
    parser.add_argument("--testdata")
    parser.add_argument("--case")
    parser.add_argument("--mode", choices=sorted(MODES), default="off")
    parser.add_argument("--wrapper", default="")
    parser.add_argument("--slowdown", type=float, default=1.0,
                        help="multiplies the time bounds (emulators, valgrind)")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--list", choices=sorted(GROUPS))
    parser.add_argument("--plan", action="store_true")
    parser.add_argument("--isolate", action="store_true")
    parser.add_argument("--hostile", action="store_true",
                        help="run the case as a row of the hostile table")
    parser.add_argument("--self-test", action="store_true",
                        help="check the standard error checker itself, then exit")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.list:
        print("\n".join(GROUPS[opts.list]))
        return 0
    if opts.plan:
        return plan()
    if opts.self_test:
        return self_test()
    opts.wrapper = [w for w in opts.wrapper.split(",") if w]
    case = HOSTILE_CASES[opts.case] if opts.hostile else CASES[opts.case]
    if (opts.isolate or opts.case in NAME_CASES or case.get("names")) and not opts.inside:
        return enter_namespaces(opts, case)

    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC"}
    env.update(MODES[opts.mode])
    env.update(case.get("env", {}))
    for name, value in os.environ.items():  # sanitizer and emulator settings only
        if name.startswith(("ASAN_", "UBSAN_", "LSAN_", "QEMU_")):
            env[name] = value

    workdir = tempfile.mkdtemp(prefix="kelvara-e2e-")
    if case.get("tz_fifo"):
        env["TZ"] = os.path.join(workdir, "zone")
        os.mkfifo(env["TZ"])
    if "tz" in case:
        env.pop("TZ")
        if case["tz"] is not None:
            env["TZ"] = case["tz"]
    if "zoneinfo" in case:
        env["TZDIR"] = make_zoneinfo(case["zoneinfo"], workdir)
    opts.workdir = workdir
    server = None
    name_servers = []
    try:
        if opts.inside and own_network(opts, case):
            bring_up_loopback()
        if opts.inside and (opts.case in NAME_CASES or case.get("names")):
            name_servers = set_up_names(case, workdir)
        server, record_dir = start_server(opts, case, workdir)
        cwd = os.path.join(workdir, "cwd")
        os.mkdir(cwd)
        if opts.hostile:
            out, out_count, err, code, elapsed, rss = run_hostile(opts, case, env, cwd)
            check_hostile(case, out, out_count, err, rss)
            case = dict(case, rss=case.get("rss", RSS_BOUND_KIB))
        else:
            out, err, code, elapsed, rss = run_kelvara(opts, case, env, cwd)
        check(opts, opts.case, case, out, err, code, elapsed, record_dir, rss)
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print(f"{opts.case} [{opts.mode}]: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        stop(server)
        for s in name_servers:
            s.close()
        layer = os.path.join(workdir, "etc-layer")
        if os.path.ismount(layer):  # the namespace's own mounts, so that all can go
            for mount in ["/etc", layer]:
                subprocess.run(["umount", "-l", mount], check=False, timeout=30)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
