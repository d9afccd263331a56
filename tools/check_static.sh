#!/bin/sh
# The static checks: (1) every *.cc and *.h but the generated *.gen.cc is formatted as
# Debian 12's clang-format 14 formats it, (2) the `tidy` preset builds with clang-tidy and
# the committed .clang-tidy, whose findings are errors, (3) cppcheck finds nothing in the
# project's own sources. Runs all three and exits non-zero when any of them finds
# something. Run from the repository root or anywhere else; needs git, cmake, clang,
# clang-format, clang-tidy, cppcheck and python3.
set -eu
cd "$(dirname "$0")/.."

failed=""

echo "check_static: clang-format"
# The list is taken first, so that a missing git or an empty list is a finding, never a
# clean pass over no files.
sources=$(mktemp)
trap 'rm -f "$sources"' EXIT
if ! git ls-files -z '*.cc' '*.h' >"$sources"; then
  echo "check_static: git could not list the sources" >&2
  failed="$failed clang-format"
elif ! grep -zv '\.gen\.cc$' "$sources" >"$sources.own" || [ ! -s "$sources.own" ]; then
  echo "check_static: no source files to format-check" >&2
  failed="$failed clang-format"
else
  count=$(tr -cd '\0' <"$sources.own" | wc -c)
  echo "check_static: $count files"
  if ! xargs -0 clang-format --dry-run --Werror <"$sources.own"; then
    failed="$failed clang-format"
  fi
fi
rm -f "$sources.own"

echo "check_static: clang-tidy (tidy preset)"
# -k: one file's findings do not hide another's.
if ! { cmake --preset tidy >/dev/null && cmake --build --preset tidy -- -k; }; then
  failed="$failed clang-tidy"
fi

echo "check_static: cppcheck"
# The tidy tree's compilation database, less the files generated into build/ (the
# compiled-in root bundles: data, not code we write).
database=build/tidy/compile_commands.json
own=build/tidy/compile_commands.own.json
mkdir -p build/cppcheck
# --library=googletest: without it cppcheck cannot expand TEST() and calls every test
# file a syntax error.
if ! { python3 - "$database" "$own" "$(pwd)/build/" <<'EOF'
import json, sys
entries = json.load(open(sys.argv[1]))
own = [e for e in entries if not e["file"].startswith(sys.argv[3])]
if not own:
    sys.exit("check_static: no source files in " + sys.argv[1])
json.dump(own, open(sys.argv[2], "w"))
EOF
} || ! cppcheck --enable=warning,performance,portability --std=c++20 --error-exitcode=1 \
    --inline-suppr --library=googletest --project="$own" \
    --cppcheck-build-dir=build/cppcheck -j2 --quiet; then
  failed="$failed cppcheck"
fi

if [ -n "$failed" ]; then
  echo "check_static: findings from:$failed" >&2
  exit 1
fi
echo "check_static: no findings"
