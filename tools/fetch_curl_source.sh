#!/bin/sh
# Fetches Debian's curl source package for the release this machine runs, with apt, and
# unpacks it with Debian's patches applied (security fixes included) into DEST.
#
# Usage: tools/fetch_curl_source.sh DEST
#
# apt runs with private state: a temporary directory holds deb-src copies of the machine's
# own apt sources, the package lists and the cache, so the machine's apt configuration and
# state are left as they were. apt checks the signed Release files and the checksums of
# every downloaded file as it always does. DEST/debian-version receives the source
# package's version, e.g. 7.88.1-10+deb12u15. The configure step of a static build runs
# this script when the source is missing (cmake/static_curl.cmake).
set -eu

if [ $# -ne 1 ]; then
  echo "usage: tools/fetch_curl_source.sh DEST" >&2
  exit 2
fi
dest=$1

for tool in apt-get apt-config dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fetch_curl_source: $tool not found; it needs a Debian machine with apt and dpkg-dev" >&2
    exit 3
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-curl-source.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" \
  "$work/download"
: >"$work/sources.list"

# The deb entries of the machine's sources, turned into deb-src entries: one-line .list
# files and deb822 .sources files.
list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d/
eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
n=0
for f in "$list" "$parts"*.list; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >"$work/sources.list.d/$n.list"
done
for f in "$parts"*.sources; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/sources.list.d/$n.sources"
done

# apt downloads as its unprivileged user when it can write to the target directories.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
  chmod 755 "$work"
  chown _apt "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
fi

apt_private() {
  apt-get -q \
    -o "Dir::Etc::SourceList=$work/sources.list" \
    -o "Dir::Etc::SourceParts=$work/sources.list.d" \
    -o "Dir::State::Lists=$work/lists" \
    -o "Dir::Cache=$work/cache" \
    "$@"
}

# A source that offers no deb-src (a third-party repository) makes update report an
# error; the curl source only has to be found in one of them.
apt_private update >"$work/update.log" 2>&1 || {
  echo "fetch_curl_source: apt-get update reported problems (continuing):" >&2
  grep -E '^(E|W):' "$work/update.log" >&2 || true
}
(cd "$work/download" && apt_private source --download-only curl) >"$work/source.log" 2>&1 || {
  cat "$work/source.log" >&2
  echo "fetch_curl_source: apt could not fetch the curl source package" >&2
  exit 1
}

dsc=$(ls "$work/download"/curl_*.dsc)
version=$(sed -n 's/^Version: //p' "$dsc")
rm -rf "$dest.partial"
mkdir -p "$(dirname "$dest")"
# apt has verified the .dsc and the files it names against the signed source index;
# dpkg-source checks the checksums again and only warns that it has no keyring for the
# .dsc's own signature.
dpkg-source -x "$dsc" "$dest.partial" >"$work/extract.log" 2>&1 || {
  cat "$work/extract.log" >&2
  exit 1
}
printf '%s\n' "$version" >"$dest.partial/debian-version"
rm -rf "$dest"
mv "$dest.partial" "$dest"
echo "fetch_curl_source: curl $version unpacked in $dest"
