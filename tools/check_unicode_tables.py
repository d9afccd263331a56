#!/usr/bin/env python3
"""Regenerates the Unicode tables into a scratch path and compares them byte for byte with
the committed unicode/unicode_tables.gen.cc.

Usage: check_unicode_tables.py SOURCE_DIR SCRATCH_DIR EAW UNICODE_DATA CASE_FOLDING
Exits 0 when they are equal, and 1 when they differ (with a diff) or when an input is
missing: a check that has nothing to compare has not passed. tools/fetch_unicode_inputs.sh
fetches the inputs; tools/README.md says where each comes from.
"""

import difflib
import os
import subprocess
import sys

def main():
    source_dir, scratch_dir, eaw, unicode_data, case_folding = sys.argv[1:6]
    missing = [p for p in (eaw, unicode_data, case_folding) if not os.path.isfile(p)]
    if missing:
        print("FAIL: input missing: " + ", ".join(missing) +
              "; run tools/fetch_unicode_inputs.sh, which fetches them all")
        return 1
    committed = os.path.join(source_dir, "unicode", "unicode_tables.gen.cc")
    fresh = os.path.join(scratch_dir, "unicode_tables.gen.cc")
    generator = os.path.join(source_dir, "tools", "gen_unicode_tables.py")
    subprocess.run([sys.executable, generator, "--eaw", eaw, "--unicode-data", unicode_data,
                    "--case-folding", case_folding, fresh], check=True)
    with open(committed, encoding="utf-8") as f:
        want = f.read()
    with open(fresh, encoding="utf-8") as f:
        got = f.read()
    if want == got:
        print("unicode_tables.gen.cc is up to date")
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        want.splitlines(keepends=True), got.splitlines(keepends=True), committed, fresh, n=1))
    print("unicode_tables.gen.cc differs from the generator's output; regenerate it")
    return 1


if __name__ == "__main__":
    sys.exit(main())
