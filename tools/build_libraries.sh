#!/bin/sh
# Builds the libraries that the static executable links, from Debian's source packages of
# the running release: libcurl with c-ares as its resolver, and, for a target whose C
# library keeps a 32-bit time_t by default (armhf), OpenSSL with a 64-bit one. zlib and,
# elsewhere, OpenSSL are Debian's own archives.
#
# Usage: tools/build_libraries.sh [--toolchain FILE]
#        tools/build_libraries.sh --locate [--toolchain FILE]
#
# FILE is the CMake toolchain file of a cross build (cmake/armhf-linux.cmake); without
# one the libraries are built for this machine with ${CC:-cc}.
#
# The first form asks Debian's archive for the newest version of each source (through a
# private apt index it refreshes first), fetches and builds what is not built yet, and
# prints the prefix that configure reads. Offline it takes the newest prefix already
# built and warns. When the archive lists a version it does not serve, it builds (or
# takes) the newest older one it serves, warns, and asks for the listed one again at its
# next run. --locate does no fetch and no build: it prints the newest built prefix for
# this recipe, or fails; configure runs it.
#
# Every library is built in place in its own prefix, never moved (curl's exported CMake
# targets name absolute paths), and counts as built only once its stamp is written:
#
#   CACHE/ARCH/SOURCE-VERSION-KEY/source     the unpacked Debian source
#   CACHE/ARCH/SOURCE-VERSION-KEY/build      the build tree and build.log
#   CACHE/ARCH/SOURCE-VERSION-KEY/install    include/ and lib/*.a
#   CACHE/ARCH/SOURCE-VERSION-KEY/stamp      written last
#
# KEY hashes the recipe: the build options and flags, the compiler and its version, the
# toolchain file, and the prefixes (or Debian versions) of the libraries it builds on. Any
# change makes a new prefix; a library built with other flags is never taken.
#
# CACHE is $KELVARA_LIBRARY_DIR, or ${XDG_CACHE_HOME:-$HOME/.cache}/kelvara/libraries.
# One lock per architecture (CACHE/ARCH/lock) serialises the runs of every checkout and
# user of the cache; CACHE/ARCH/apt is the private apt index of those runs.
set -eu
export LC_ALL=C

me=build_libraries
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "$me: $*" >&2
  exit 1
}
usage() {
  echo "usage: tools/build_libraries.sh [--locate] [--toolchain FILE]" >&2
  exit 2
}

locate=""
toolchain=""
while [ $# -gt 0 ]; do
  case $1 in
    --locate) locate=1 ;;
    --toolchain)
      [ $# -ge 2 ] || usage
      toolchain=$(realpath "$2") || fail "no toolchain file $2"
      shift
      ;;
    *) usage ;;
  esac
  shift
done

cache=${KELVARA_LIBRARY_DIR:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/kelvara/libraries}
case $cache in /*) ;; *) cache=$(pwd)/$cache ;; esac

# The target's C compiler: the toolchain file's, or this machine's.
if [ -n "$toolchain" ]; then
  cc=$(sed -n 's/^ *set( *CMAKE_C_COMPILER  *"\{0,1\}\([^ ")]*\).*/\1/p' "$toolchain" |
    head -n 1)
  [ -n "$cc" ] || fail "$toolchain sets no CMAKE_C_COMPILER"
else
  cc=${CC:-cc}
fi
cc_path=$(command -v "$cc") || fail "no C compiler $cc; tools/bootstrap.sh installs it"
triplet=$("$cc_path" -dumpmachine)
arch=$(dpkg-architecture -qDEB_HOST_ARCH -t"$triplet" 2>/dev/null) ||
  fail "dpkg-architecture (package dpkg-dev) cannot name the Debian architecture of $triplet"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH -a"$arch" 2>/dev/null)

# Debian's build flags for C, as the program's (cmake/hardening_flags.txt), without -g.
# gcc's own default, PIE code, stays: every object must link into a static PIE.
flag() { sed -n "s/^$1=//p" "$root/cmake/hardening_flags.txt"; }
cflags="-O2 $(flag HARDEN_COMPILE) $(flag HARDEN_FORTIFY)"
# glibc's 32-bit targets keep a 32-bit time_t unless asked; it overflows in January 2038.
# Every library that passes time_t or file offsets in its interface is built with the
# 64-bit ones, as the program is (cmake/static_curl.cmake), and so is OpenSSL.
time64=""
if [ "$(printf '__SIZEOF_POINTER__\n' | "$cc_path" -E -P - | tr -d ' ')" = 4 ]; then
  time64="-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
fi

# What every recipe shares: the compiler, its version, the toolchain and the C flags.
common="arch=$arch
cc=$cc_path $("$cc_path" -dumpfullversion) $("$cc_path" --version | head -n 1)
cmake=$(cmake --version | head -n 1)
cflags=$cflags $time64
toolchain=$([ -z "$toolchain" ] || cat "$toolchain")"

# The options of each library. Changing one rebuilds that library and what builds on it.
cares_options="-DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF
-DCARES_BUILD_TESTS=OFF"
# Everything kelvara does not use stays out of libcurl: other protocols, proxies, cookies,
# netrc, alt-svc, HSTS, DNS-over-HTTPS, MIME, HTTP authentication, Unix sockets, and every
# optional library. c-ares reads /etc/hosts and resolv.conf itself, so no lookup goes
# through glibc's NSS (whose modules a static program would dlopen). The program brings
# its own roots: no CA file or directory of the build machine.
curl_options="-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
-DPICKY_COMPILER=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON
-DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DENABLE_ARES=ON -DENABLE_THREADED_RESOLVER=OFF
-DENABLE_IPV6=ON -DENABLE_UNIX_SOCKETS=OFF -DENABLE_WEBSOCKETS=OFF -DCURL_DISABLE_PROXY=ON
-DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON
-DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON
-DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_CRYPTO_AUTH=ON
-DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_LDAP=ON
-DCURL_DISABLE_LDAPS=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
-DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DCURL_USE_LIBSSH2=OFF
-DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF
-DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCMAKE_DISABLE_FIND_PACKAGE_Perl=ON"
# libcurl keeps every header and trailer line of a transfer for its headers API, which
# the program never calls; curl's CMake has no option to leave it out, its C flag does.
curl_cflags="-DCURL_DISABLE_HEADERS_API"
# OpenSSL, Debian's target and settings (debian/rules: security level 2 by default, the
# same protocol set), as static libraries holding what a TLS 1.2 and 1.3 client with
# OpenSSL's default suites and groups needs. Debian's configuration directory.
openssl_options="--prefix=/usr --openssldir=/usr/lib/ssl --libdir=lib/$multiarch
no-shared no-module no-tests no-engine no-legacy no-comp no-zlib no-dtls no-ssl3
no-ssl3-method no-srp no-idea no-mdc2 no-rc5 no-cmp no-ts no-cms no-ui-console no-rdrand"

key_of() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }

# The Debian version of an installed package of the target architecture, for the key of
# a library built against its headers and archives.
installed() { dpkg-query -W -f='${Version}' "$1:$arch" 2>/dev/null || echo none; }

# newest_built SOURCE KEY: the prefix of the newest version of SOURCE built with KEY.
newest_built() {
  best=""
  best_version=""
  for stamp in "$cache/$arch/$1"-*-"$2"/stamp; do
    [ -f "$stamp" ] || continue
    dir=${stamp%/stamp}
    v=${dir##*/"$1"-}
    v=${v%-"$2"}
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best_version"; then
      best=$dir
      best_version=$v
    fi
  done
  printf '%s\n' "$best"
}

run_logged() {
  log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$* failed in $(pwd) (log: $log)"
  fi
}

# build_cmake SOURCE_DIR PREFIX EXTRA_CFLAGS OPTIONS...: c-ares and curl.
build_cmake() {
  src=$1 prefix=$2 extra=$3
  shift 3
  name=${prefix##*/}
  name=${name%%-[0-9]*}
  set -- "$@" -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib \
    "-DCMAKE_INSTALL_PREFIX=$prefix/install" \
    "-DCMAKE_C_FLAGS=$time64 $extra -ffile-prefix-map=$src=$name -ffile-prefix-map=$prefix/build=$name-build" \
    "-DCMAKE_C_FLAGS_RELEASE=$cflags -DNDEBUG"
  [ -z "$toolchain" ] || set -- "$@" "-DCMAKE_TOOLCHAIN_FILE=$toolchain"
  [ -n "$toolchain" ] || set -- "$@" "-DCMAKE_C_COMPILER=$cc_path"
  cd "$prefix/build"
  run_logged build.log cmake -S "$src" -B . -G "Unix Makefiles" "$@"
  run_logged build.log nice -n 5 cmake --build . --parallel 2
  run_logged build.log cmake --install .
  cd "$root"
}

build_openssl() {
  src=$1 prefix=$2
  cd "$prefix/build"
  # Debian's OpenSSL target of the architecture, e.g. debian-armhf; out of tree.
  # shellcheck disable=SC2086 # the options and flags are words
  tools="CC=$cc_path"
  case $cc_path in *gcc) tools="$tools AR=${cc_path%gcc}ar RANLIB=${cc_path%gcc}ranlib" ;; esac
  # shellcheck disable=SC2086 # the options and flags are words
  run_logged build.log env $tools perl "$src/Configure" "debian-$arch" $openssl_options $cflags $time64 \
    "-ffile-prefix-map=$src=openssl"
  run_logged build.log nice -n 5 make -j2 build_libs
  run_logged build.log make install_dev "DESTDIR=$prefix/install"
  cd "$root"
}

state=$cache/$arch/apt
online=""
# choose SOURCE KEY: sets $prefix to the prefix of SOURCE to use, fetching its source
# when it must be built. Sets $built when that prefix is built already.
choose() {
  source=$1 key=$2
  prefix=""
  built=""
  if [ -n "$online" ]; then
    versions=$(sh "$root/tools/fetch_debian_source.sh" versions "$state" "$source")
    [ -n "$versions" ] || fail "Debian's $source source index lists no version of $source"
    wanted=$(printf '%s\n' "$versions" | head -n 1)
    for v in $versions; do
      p=$cache/$arch/$source-$v-$key
      if [ -f "$p/stamp" ]; then
        prefix=$p
        built=1
      else
        rm -rf "$p"
        mkdir -p "$p/build"
        if sh "$root/tools/fetch_debian_source.sh" fetch "$state" "$source" "$v" "$p/source" \
          >&2; then
          prefix=$p
        else
          rm -rf "$p"
        fi
      fi
      [ -z "$prefix" ] || break
    done
    [ -n "$prefix" ] || fail "Debian's archive serves no version of $source that its index" \
      "lists ($(printf '%s\n' "$versions" | paste -sd ' ')); run \`apt-get update\` (as root) and try again"
    if [ "$v" != "$wanted" ]; then
      echo "$me: WARNING: the archive lists $source $wanted but does not serve it; using" \
        "$v, the newest it serves, without the fixes of $wanted. The next run asks for" \
        "$wanted again." >&2
    fi
  else
    prefix=$(newest_built "$source" "$key")
    [ -n "$prefix" ] || return 1
    built=1
    [ -n "$locate" ] || echo "$me: WARNING: offline; using $prefix, which may lack the" \
      "fixes of a newer Debian $source" >&2
  fi
}

# The recipes, in the order they build on each other.
need() {
  [ -n "$locate" ] || return 1
  echo "$me: no $1 built for $arch with this recipe in $cache; run" \
    "tools/build_libraries.sh${toolchain:+ --toolchain $toolchain}" >&2
  exit 1
}

if [ -z "$locate" ]; then
  command -v flock >/dev/null 2>&1 || fail "flock (package util-linux) not found"
  if ! mkdir -p "$cache/$arch" 2>/dev/null || [ ! -w "$cache/$arch" ]; then
    fail "cannot write to $cache/$arch; set KELVARA_LIBRARY_DIR to a directory you can" \
      "write to"
  fi
  exec 9>"$cache/$arch/lock"
  if ! flock -n 9; then
    echo "$me: waiting for another build of the $arch libraries ($cache/$arch/lock)" >&2
    flock 9
  fi
  if sh "$root/tools/fetch_debian_source.sh" update "$state"; then
    online=1
  else
    echo "$me: WARNING: Debian's archive cannot be asked (above); taking the newest" \
      "libraries already built" >&2
  fi
fi

openssl_prefix=""
if [ -n "$time64" ]; then
  key=$(key_of "$common" "$openssl_options")
  choose openssl "$key" || need OpenSSL || fail "offline, and no OpenSSL built for $arch"
  openssl_prefix=$prefix
  if [ -z "$built" ]; then
    echo "$me: building OpenSSL for $arch in $prefix" >&2
    build_openssl "$prefix/source" "$prefix"
    [ -f "$prefix/install/usr/lib/$multiarch/libssl.a" ] || fail "no libssl.a in $prefix"
    printf 'openssl %s\n' "$(cat "$prefix/source/debian-version")" >"$prefix/stamp"
  fi
  ssl_dep=${openssl_prefix##*/}
else
  ssl_dep="libssl-dev=$(installed libssl-dev)"
fi

key=$(key_of "$common" "$cares_options")
choose c-ares "$key" || need c-ares || fail "offline, and no c-ares built for $arch"
cares_prefix=$prefix
if [ -z "$built" ]; then
  echo "$me: building c-ares for $arch in $prefix" >&2
  # shellcheck disable=SC2086 # the options are words
  build_cmake "$prefix/source" "$prefix" "" $cares_options
  printf 'c-ares %s\n' "$(cat "$prefix/source/debian-version")" >"$prefix/stamp"
fi

key=$(key_of "$common" "$curl_options" "$curl_cflags" "${cares_prefix##*/}" "$ssl_dep")
choose curl "$key" || need curl || fail "offline, and no curl built for $arch"
curl_prefix=$prefix
if [ -z "$built" ]; then
  echo "$me: building curl for $arch in $prefix" >&2
  ssl_options=""
  if [ -n "$openssl_prefix" ]; then
    ssl=$openssl_prefix/install/usr
    ssl_options="-DOPENSSL_ROOT_DIR=$ssl -DOPENSSL_INCLUDE_DIR=$ssl/include
-DOPENSSL_SSL_LIBRARY=$ssl/lib/$multiarch/libssl.a
-DOPENSSL_CRYPTO_LIBRARY=$ssl/lib/$multiarch/libcrypto.a"
  fi
  # shellcheck disable=SC2086 # the options are words
  build_cmake "$prefix/source" "$prefix" "$curl_cflags" $curl_options $ssl_options \
    "-DCARES_INCLUDE_DIR=$cares_prefix/install/include" \
    "-DCARES_LIBRARY=$cares_prefix/install/lib/libcares.a"
  # curl sizes time_t in its configure checks; a 32-bit one would cap its dates at 2038.
  if [ -n "$time64" ] &&
    ! grep -q '^#define SIZEOF_TIME_T 8$' "$prefix/build/lib/curl_config.h"; then
    fail "curl was configured with a 32-bit time_t ($prefix/build/lib/curl_config.h)"
  fi
  # The headers API must be out: it would keep every header line a server sends.
  if nm "$prefix/install/lib/libcurl.a" 2>/dev/null | grep -q ' T Curl_headers_push$'; then
    fail "$prefix/install/lib/libcurl.a has libcurl's headers API (Curl_headers_push)"
  fi
  # What configure reads (cmake/static_curl.cmake); the stamp is written last.
  {
    echo "set(KELVARA_CURL_DIR \"$prefix/install\")"
    echo "set(KELVARA_CARES_DIR \"$cares_prefix/install\")"
    echo "set(KELVARA_OPENSSL_DIR \"${openssl_prefix:+$openssl_prefix/install/usr}\")"
    echo "set(KELVARA_DEBIAN_ARCH \"$arch\")"
    printf 'set(KELVARA_BUILT_SOURCES "c-ares (= %s)" "curl (= %s)"' \
      "$(cat "$cares_prefix/source/debian-version")" "$(cat "$prefix/source/debian-version")"
    [ -z "$openssl_prefix" ] ||
      printf ' "openssl (= %s)"' "$(cat "$openssl_prefix/source/debian-version")"
    echo ")"
  } >"$prefix/libraries.cmake"
  printf 'curl %s\n' "$(cat "$prefix/source/debian-version")" >"$prefix/stamp"
fi
printf '%s\n' "$curl_prefix"
