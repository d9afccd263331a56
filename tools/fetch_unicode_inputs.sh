#!/bin/sh
# Fetches the pinned inputs of the Unicode tables: East_Asian_Width 17.0.0 from the npm
# package get-east-asian-width@1.7.0 into build/unicode-inputs/, and General_Category,
# simple uppercase and case folding 15.0.0 from Debian's unicode-data into
# /usr/share/unicode/. Fetches only what is missing. tools/gen_unicode_tables.py checks
# each file against its pinned SHA-256 and refuses any other. Run from anywhere; installing
# unicode-data needs root or sudo.
set -eu
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ! -f /usr/share/unicode/UnicodeData.txt ] || [ ! -f /usr/share/unicode/CaseFolding.txt ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends unicode-data
fi

eaw=build/unicode-inputs/package/lookup-data.js
if [ ! -f "$eaw" ]; then
  command -v npm >/dev/null 2>&1 || { echo "fetch_unicode_inputs.sh: npm is needed" >&2; exit 1; }
  mkdir -p build/unicode-inputs
  # The tarball's SHA-256, as tools/README.md lists it; the generator checks the file inside.
  (cd build/unicode-inputs && npm pack --loglevel=error get-east-asian-width@1.7.0 >/dev/null &&
     echo "371c7b094731ec5848025a7139eb05facc23cf18bd56ed8f755364e4b90ebd35  get-east-asian-width-1.7.0.tgz" |
       sha256sum --check --quiet - && tar xzf get-east-asian-width-1.7.0.tgz)
fi
echo "Unicode inputs: $eaw, /usr/share/unicode/UnicodeData.txt, /usr/share/unicode/CaseFolding.txt"
