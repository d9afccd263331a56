#!/usr/bin/env python3
"""Writes the reply fuzz target's worst-shape seeds into DIR: reply bodies of SIZE bytes
(default 262144, the target's body bound), each the longest of one shape that the bounds
must hold against. They are made here, not kept in fuzz/corpus/, to keep the repository
small.

Usage: make_reply_seeds.py DIR [SIZE]
"""

import os
import sys


def filled(prefix, piece, suffix, size, count=None):
    """prefix, then piece `count` times (as often as fits when None), then suffix,
    padded with spaces to size."""
    if count is None:
        count = max(0, (size - len(prefix) - len(suffix)) // len(piece))
    out = prefix + piece * count + suffix
    return out + b" " * (size - len(out))


def field(name, piece, code=0):
    return (b'{"code":%d,"data":[{"%s":"' % (code, name.encode()), piece, b'"}]}')


USD = (b'{"currencyType":"1","currencyCHName":"\xe7\xbe\x8e\xe5\x85\x83",'
       b'"currencyENName":"USD","reference":"","foreignBuy":"710.52",'
       b'"foreignSell":"713.52","cashBuy":"705.04","cashSell":"713.52",'
       b'"publishDate":"2026-12-16","publishTime":"10:30:00"},')


SHOWN_KEYS = [b"currencyCHName", b"currencyENName", b"foreignBuy", b"foreignSell",
              b"cashBuy", b"cashSell"]


def seeds(size):
    half = size // 2
    sixth = size // 6 - 64
    return {
        # Escape sequences that never end: one pass of measuring, however many.
        "worst-esc-osc": field("currencyCHName", b"\\u001b]"),
        "worst-esc-csi": field("currencyCHName", b"\\u001b["),
        # Bytes that are not UTF-8 become three bytes each, where they are shown and
        # where nothing shows them.
        "worst-invalid-utf8-shown": field("currencyENName", b"\xff"),
        "worst-invalid-utf8-unshown": field("reference", b"\xff"),
        "worst-invalid-utf8-unknown-key": (b'{"code":0,"data":[],"x":"', b"\xff", b'"}'),
        "worst-invalid-utf8-key": (b'{"code":0,"data":[{"', b"\xff", b'":""}]}'),
        "worst-invalid-utf8-message": (b'{"code":1,"message":"', b"\xff", b'"}'),
        # A message held beside records that fill the table's budget.
        "worst-message-and-records": (
            b'{"code":1,"message":"' + b"\xff" * half + b'","data":[', b"{},", b"{}]}"),
        # Cells that prepare into many lines, wide lines or wide characters.
        "worst-line-feeds": field("currencyCHName", b"\\n"),
        "worst-tabs": field("cashBuy", b"\\t"),
        "worst-wide-cjk": field("currencyCHName", "中".encode()),
        # One wide cell drawn in every row, or in every line of a row of line feeds:
        # a few hundred of them draw more than the output bound.
        "worst-wide-cell-and-nulls": (
            b'{"code":0,"data":[{"currencyCHName":"' + b"a" * half + b'"}',
            b",null", b"]}", 500),
        "worst-wide-cell-and-line-feeds": (
            b'{"code":0,"data":[{"currencyCHName":"' + b"a" * half + b'"},{"cashSell":"',
            b"\\n", b'"}]}', 500),
        # Rows by the thousand.
        "worst-empty-records": (b'{"code":0,"data":[', b"{},", b"{}]}"),
        "worst-null-records": (b'{"code":0,"data":[', b"null,", b"null]}"),
        "worst-full-records": (b'{"code":0,"message":"success","data":[', USD, USD[:-1] + b"]}"),
        # The data started again and again, empty or with a row: each start must cost
        # a constant, not a new table.
        "worst-data-restarted-empty": (b'{"code":0,', b'"data":[],', b'"data":[]}'),
        "worst-data-restarted-null-row": (b'{"code":0,', b'"data":[null],', b'"data":[]}'),
        "worst-data-restarted-full-row": (b'{"code":0,', b'"data":[' + USD[:-1] + b"],",
                                          b'"data":[]}'),
        # Nesting as deep as the body allows, in a value nothing shows.
        "worst-deep-nesting": (b'{"code":0,"x":', b"[", b""),
        # Six shown fields, each filled to a sixth of the body and blanked by a duplicate
        # key: a blanked value's buffer must go, not stay uncharged.
        "worst-duplicate-keys-blanked": (
            b'{"code":0,"data":[{' + b"".join(
                b'"%s":"' % key + b"\xff" * sixth + b'","%s":"",' % key
                for key in SHOWN_KEYS[:-1]) + b'"cashSell":"',
            b"\xff", b'","cashSell":""}]}'),
        # Numbers as long as the body allows, in each place a number may stand: the
        # code (an integer, a fraction, an exponent), a shown field, a hidden field, an
        # unknown key, an array.
        "worst-long-number-code": (b'{"code":', b"9", b"}"),
        "worst-long-number-code-fraction": (b'{"code":1.', b"5", b"}"),
        "worst-long-number-code-exponent": (b'{"code":1e', b"9", b"}"),
        "worst-long-number-shown": (b'{"code":0,"data":[{"cashBuy":', b"9", b"}]}"),
        "worst-long-number-hidden": (b'{"code":0,"data":[{"reference":-', b"9", b"}]}"),
        "worst-long-number-unknown-key": (b'{"code":0,"x":0.', b"1", b',"data":[]}'),
        "worst-long-number-array": (b'{"code":0,"x":[', b"12345678,", b"0]}"),
    }


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 256 * 1024
    os.makedirs(out, exist_ok=True)
    for name, shape in seeds(size).items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(filled(*shape[:3], size, *shape[3:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
