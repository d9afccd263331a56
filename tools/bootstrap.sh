#!/bin/sh
# Installs what a fresh Debian 12 machine lacks, then builds kelvara and either runs it
# (`run`) or runs every test suite (`test`). Run from the repository root, as root or with
# sudo available.
set -eu
cd "$(dirname "$0")/.."

mode=${1:-run}
case "$mode" in run|test) ;; *) echo "usage: tools/bootstrap.sh run|test" >&2; exit 2 ;; esac

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The static executable: tools/build_libraries.sh fetches Debian's curl and c-ares source
# packages with apt and unpacks them with dpkg-dev (and OpenSSL's for armhf; perl
# configures it), gcc builds them; libssl-dev and zlib1g-dev bring the archives linked in.
packages="cmake make gcc g++ pkg-config ca-certificates dpkg-dev perl libssl-dev zlib1g-dev"
if [ "$mode" = test ]; then
  # The ci, asan, tidy and fuzz builds link Debian's shared libcurl.
  packages="$packages libcurl4-openssl-dev"
  packages="$packages googletest libgtest-dev clang clang-format clang-tidy cppcheck python3 openssl"
  packages="$packages valgrind unicode-data"
  packages="$packages strace"  # the static executable's name cases trace what it opens
  packages="$packages tmux"  # the end-to-end case that shows the report in a real terminal
  packages="$packages libclang-rt-14-dev"  # libFuzzer and the sanitizer runtimes
  packages="$packages lintian"  # checks the static builds' Debian packages
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ "$mode" = test ]; then
  # git lists the sources for the static checks; npm fetches a pinned Unicode input. Either
  # may come from outside Debian's packages (npm with a Node.js install, say): a working
  # command is enough, and installing Debian's package over it would conflict.
  command -v git >/dev/null 2>&1 || missing="$missing git"
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  # The 32-bit ARM static cross build: Debian's cross compiler, the armhf C library, libssl
  # and libz archives (curl is built from source), GoogleTest, and qemu-arm to run it all.
  # libstdc++6:armhf is the C++ runtime of a dynamic armhf build (KELVARA_STATIC=OFF).
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    as_root dpkg --add-architecture armhf
  fi
  for p in crossbuild-essential-armhf qemu-user libc6-dev:armhf libssl-dev:armhf \
           zlib1g-dev:armhf libgtest-dev:armhf libstdc++6:armhf; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
  done
fi
if [ -n "$missing" ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

# Each static configure finds the libraries that tools/build_libraries.sh built (or takes
# from its cache, when the newest Debian sources are built already) just before it.
if [ "$mode" = run ]; then
  tools/build_libraries.sh >/dev/null
  cmake --preset release
  cmake --build --preset release
  ./build/release/app/kelvara
  exit 0
fi

# The pinned inputs of the Unicode tables; the regeneration check and the code point sweep
# fail without them.
tools/fetch_unicode_inputs.sh

cmake --workflow --preset ci
tools/check_static.sh
cmake --workflow --preset asan
tools/build_libraries.sh >/dev/null
cmake --workflow --preset static
tools/build_libraries.sh --toolchain cmake/armhf-linux.cmake >/dev/null
cmake --workflow --preset armhf
tools/run_fuzzers.sh 60
