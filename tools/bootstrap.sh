#!/bin/sh
# Installs what a fresh Debian 12 machine lacks, then builds kelvara and either runs it
# (`run`) or runs every test suite (`test`); `dev` installs only what the dev preset's
# build and tests need, with the pinned Unicode inputs, and stops. Run from anywhere, as
# root or with sudo available.
set -eu
cd "$(dirname "$0")/.."

mode=${1:-run}
case "$mode" in run|dev|test) ;; *) echo "usage: tools/bootstrap.sh run|dev|test" >&2; exit 2 ;; esac

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The static executable: tools/build_libraries.sh fetches Debian's curl and c-ares source
# packages with apt and unpacks them with dpkg-dev (and OpenSSL's for armhf; perl
# configures it), gcc builds them; libssl-dev and zlib1g-dev bring the archives linked in.
packages="cmake make gcc g++ pkg-config ca-certificates dpkg-dev perl libssl-dev zlib1g-dev"
if [ "$mode" != run ]; then
  # The dev, ci, asan, tidy and fuzz builds link Debian's shared libcurl; their tests need
  # GoogleTest, python3 and openssl (the test server and its PKI), valgrind, and the
  # Unicode inputs (unicode-data here, npm's package below, node to ask it).
  packages="$packages libcurl4-openssl-dev googletest libgtest-dev python3 openssl valgrind"
  packages="$packages unicode-data"
  packages="$packages tmux"  # the end-to-end case that shows the report in a real terminal
fi
if [ "$mode" = test ]; then
  packages="$packages clang clang-format clang-tidy cppcheck"
  packages="$packages strace"  # the static executable's name cases trace what it opens
  packages="$packages libclang-rt-14-dev"  # libFuzzer and the sanitizer runtimes
  packages="$packages lintian"  # checks the static builds' Debian packages
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ "$mode" != run ]; then
  # npm fetches a pinned Unicode input, and the build asks it with node; git lists the
  # sources for the static checks. Each may come from outside Debian's packages (npm with
  # a Node.js install, say): a working command is enough, and installing Debian's package
  # over it would conflict.
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  command -v git >/dev/null 2>&1 || missing="$missing git"
fi
if [ "$mode" = test ]; then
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
if [ "$mode" = dev ]; then
  echo "Ready: cmake --workflow --preset unit (every test but the end-to-end ones), or" \
    "cmake --workflow --preset dev (the whole suite)"
  exit 0
fi

cmake --workflow --preset ci
tools/check_static.sh
cmake --workflow --preset asan
tools/build_libraries.sh >/dev/null
cmake --workflow --preset static
tools/build_libraries.sh --toolchain cmake/armhf-linux.cmake >/dev/null
cmake --workflow --preset armhf
tools/run_fuzzers.sh 60
