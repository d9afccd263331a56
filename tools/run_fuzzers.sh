#!/bin/sh
# Builds the libFuzzer targets (the `fuzz` preset: clang, ASan + UBSan) and runs each for
# SECONDS seconds (default 60) on a scratch copy of its seed corpus, so fuzz/corpus/ is
# never written. Fails when a target crashes, leaks, times out or breaks one of its checks;
# the input that did it is kept in the scratch directory, whose path is printed (the
# directory is removed after a clean run).
# The reply target takes bodies up to its 256 KiB bound from the start (-max_len,
# -len_control=0), and its scratch corpus also gets the worst-shape seeds at that length,
# made by fuzz/make_reply_seeds.py.
# Run from anywhere: tools/run_fuzzers.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: tools/run_fuzzers.sh [SECONDS]" >&2; exit 2 ;; esac

cmake --preset fuzz
cmake --build --preset fuzz

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-fuzz.XXXXXX")
echo "run_fuzzers: scratch directory $scratch"
failed=""
passed=0
failures=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  binary=build/fuzz/fuzz/$name
  if [ ! -x "$binary" ]; then
    echo "run_fuzzers: $name has seeds but no target was built" >&2
    failed="$failed $name"
    failures=$((failures + 1))
    continue
  fi
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/artifacts"
  cp "$seeds"* "$scratch/$name/corpus/"
  set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$scratch/$name/artifacts/"
  if [ -f "fuzz/$name.dict" ]; then set -- "$@" -dict="fuzz/$name.dict"; fi
  if [ "$name" = fuzz_reply ]; then
    python3 fuzz/make_reply_seeds.py "$scratch/$name/corpus" 262144
    set -- "$@" -max_len=262144 -len_control=0
  fi
  echo "run_fuzzers: $name for ${seconds}s"
  if "$binary" "$@" "$scratch/$name/corpus" >"$scratch/$name/log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::)' "$scratch/$name/log" || true
    passed=$((passed + 1))
  else
    tail -n 40 "$scratch/$name/log" >&2
    echo "run_fuzzers: $name FAILED; input in $scratch/$name/artifacts/" >&2
    failed="$failed $name"
    failures=$((failures + 1))
  fi
done
if [ -n "$failed" ]; then
  echo "run_fuzzers: failed:$failed" >&2
fi
echo "fuzzers: $passed passed, $failures failed"
if [ "$failures" -ne 0 ]; then exit 1; fi
if [ "$passed" -eq 0 ]; then
  echo "run_fuzzers: no target was run" >&2
  exit 1
fi
rm -rf "$scratch"
