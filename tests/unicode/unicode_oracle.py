#!/usr/bin/env python3
"""Writes what the publishers of the Unicode data say about every code point, for the
sweep in tests/unicode/unicode_tables_test.cc to hold the compiled tables against.

It shares no code with tools/gen_unicode_tables.py, which made the tables:
  East_Asian_Width: the npm package get-east-asian-width@1.7.0 answers itself, through
    its exported function eastAsianWidthType, run under node for each code point from 0
    to U+10FFFF. Its data file is never read here.
  General_Category and simple uppercase: UnicodeData.txt, read by the few lines below.
  Simple case folding: CaseFolding.txt, statuses C (common) and S (simple).

Usage:
  unicode_oracle.py --eaw-data PACKAGE/lookup-data.js --unicode-data FILE
                    --case-folding FILE [--node NODE] OUTPUT

Without an input or node it writes nothing (and removes an OUTPUT left from before), says
what is missing and how to fetch it, and exits 0: the build goes on, and the sweep, which
finds no OUTPUT, fails with the same advice.

OUTPUT holds lines of hexadecimal numbers:
  eaw FIRST LAST CLASS      a run of one East_Asian_Width class (A, F, H, N, Na, W)
  gc FIRST LAST CATEGORY    a row of UnicodeData.txt, or a First>/Last> range; a code
                            point on no row is Cn
  upper CP TO               a simple uppercase mapping
  fold CP TO                a simple case folding
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

PACKAGE_VERSION = "1.7.0"
LAST_CODE_POINT = 0x10FFFF

# Asks the package for the class of every code point and prints the runs.
NODE_SCRIPT = r"""
const {eastAsianWidthType} = await import(process.argv[1]);
const short = {ambiguous: 'A', fullwidth: 'F', halfwidth: 'H', neutral: 'N',
               narrow: 'Na', wide: 'W'};
const last = Number(process.argv[2]);
const lines = [];
let start = 0;
let current = short[eastAsianWidthType(0)];
for (let c = 1; c <= last + 1; c++) {
  const value = c <= last ? short[eastAsianWidthType(c)] : undefined;
  if (c <= last && value === undefined) {
    throw new Error('unknown class ' + eastAsianWidthType(c) + ' at ' + c.toString(16));
  }
  if (value !== current) {
    lines.push(`eaw ${start.toString(16)} ${(c - 1).toString(16)} ${current}`);
    start = c;
    current = value;
  }
}
process.stdout.write(lines.join('\n') + '\n');
"""


def fail(message):
    sys.exit("unicode_oracle.py: " + message)


def east_asian_width(node, package):
    with open(os.path.join(package, "package.json"), encoding="utf-8") as f:
        meta = json.load(f)
    if meta.get("name") != "get-east-asian-width" or meta.get("version") != PACKAGE_VERSION:
        fail("%s is not get-east-asian-width@%s" % (package, PACKAGE_VERSION))
    entry = "file://" + os.path.abspath(os.path.join(package, "index.js"))
    done = subprocess.run([node, "--input-type=module", "-e", NODE_SCRIPT, entry,
                           str(LAST_CODE_POINT)],
                          capture_output=True, text=True, timeout=300, check=False)
    if done.returncode != 0:
        fail("node failed: " + done.stderr)
    lines = done.stdout.splitlines()
    # The runs must tile 0..U+10FFFF exactly, or the sweep would fill gaps with defaults.
    expected_start = 0
    for line in lines:
        _, first, last, _ = line.split()
        if int(first, 16) != expected_start:
            fail("the package's runs leave a gap at %s" % first)
        expected_start = int(last, 16) + 1
    if expected_start != LAST_CODE_POINT + 1:
        fail("the package's runs end at %X" % (expected_start - 1))
    return lines


def unicode_data(path):
    """Rows as "gc" lines (ranges joined) and "upper" lines."""
    lines = []
    range_start = None
    with open(path, encoding="utf-8") as f:
        for row in f:
            fields = row.rstrip("\n").split(";")
            if len(fields) != 15:
                continue
            code, name, category, upper = fields[0], fields[1], fields[2], fields[12]
            if name.endswith(", First>"):
                range_start = code
                continue
            first = range_start if name.endswith(", Last>") else code
            range_start = None
            lines.append("gc %s %s %s" % (first, code, category))
            if upper:
                lines.append("upper %s %s" % (code, upper))
    return lines


def case_folding(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for row in f:
            fields = [field.strip() for field in row.split("#")[0].split(";")]
            if len(fields) >= 3 and fields[1] in ("C", "S"):
                lines.append("fold %s %s" % (fields[0], fields[2]))
    return lines


def missing(args):
    """What is missing to write the oracle, or None."""
    for path in (args.eaw_data, args.unicode_data, args.case_folding):
        if not os.path.isfile(path):
            return path
    if not args.node:
        return "node (Debian's package nodejs, which npm brings)"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--node", default=shutil.which("node"))
    parser.add_argument("--eaw-data", required=True)
    parser.add_argument("--unicode-data", required=True)
    parser.add_argument("--case-folding", required=True)
    parser.add_argument("output")
    args = parser.parse_args()
    absent = missing(args)
    if absent:
        if os.path.exists(args.output):
            os.remove(args.output)
        print("unicode_oracle.py: %s is missing, so the Unicode sweep will fail: run "
              "tools/fetch_unicode_inputs.sh, then build again" % absent, file=sys.stderr)
        return
    lines = ["# What the Unicode data's publishers say, for the table sweep test."]
    lines += east_asian_width(args.node, os.path.dirname(os.path.abspath(args.eaw_data)))
    lines += unicode_data(args.unicode_data)
    lines += case_folding(args.case_folding)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
