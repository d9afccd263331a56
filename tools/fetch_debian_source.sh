#!/bin/sh
# Fetches the Debian source package of a library the static build links, at exactly the
# version this machine would install, and unpacks it with Debian's patches applied
# (security fixes included).
#
# Usage: tools/fetch_debian_source.sh --newest BINARY
#        tools/fetch_debian_source.sh BINARY DEST [VERSION]
#
# BINARY names the library's binary package (libcurl4, libc-ares2, libssl3). Its version is
# the newest that the running release offers in its own suites, with the fixes of point
# releases and security updates (bookworm, bookworm-updates, bookworm-security): normally
# apt's candidate, and never one from backports, testing or a third-party repository.
# The version comes from the machine's package lists, which `apt-get update` refreshes.
#
# --newest prints "SOURCE VERSION" for it (e.g. "curl 7.88.1-10+deb12u15") and fetches
# nothing. The other form fetches that source version into DEST; DEST/debian-source and
# DEST/debian-version receive the source package's name and version. The configure step
# of a static build compares DEST/debian-version with --newest each time and fetches again
# when Debian has shipped a newer version (cmake/static_curl.cmake). VERSION, a source
# version, replaces the newest one: an explicit pin. When the archive's index names the
# newest version but the archive does not serve its files, the newest older version of
# the release that it serves is fetched instead, with a warning; DEST/debian-wanted keeps
# the version that was asked for.
#
# apt runs with private state: a temporary directory holds deb-src copies of the machine's
# apt sources that serve the package, the source lists and the cache, so the machine's apt
# configuration and state are left as they were. apt checks the signed Release files and
# the checksums of every downloaded file as it always does. Any failure stops the fetch.
set -eu
export LC_ALL=C

me=fetch_debian_source
usage() {
  echo "usage: tools/fetch_debian_source.sh --newest BINARY | BINARY DEST [VERSION]" >&2
  exit 2
}
pin=""
case $# in
  2) binary=$2; dest=""; [ "$1" = --newest ] || { binary=$1; dest=$2; } ;;
  3) binary=$1; dest=$2; pin=$3 ;;
  *) usage ;;
esac

for tool in apt-get apt-cache apt-config dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$me: $tool not found; it needs a Debian machine with apt and dpkg-dev" >&2
    exit 3
  fi
done

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "$me: /etc/os-release names no release (VERSION_CODENAME)" >&2
  exit 3
fi

# apt-cache policy lists the versions newest first, each followed by the indexes that
# offer it ("500 http://deb.debian.org/debian bookworm/main amd64 Packages"). The first
# version offered by a suite of the running release wins; the URIs that offer any version
# of the package are the sources worth asking for its source.
policy=$(apt-cache policy "$binary")
versions=$(printf '%s\n' "$policy" | awk -v r="$codename" '
  /^ *Version table:/ { table = 1; next }
  !table { next }
  /^ (\*\*\*|   ) [^ ]+ -?[0-9]+$/ { v = $(NF - 1); next }
  NF >= 5 && $3 ~ ("^(" r "|" r "-updates|" r "-security)/") && !(v in seen) {
    seen[v] = 1; print v
  }')
version=$(printf '%s\n' "$versions" | head -n 1)
if [ -z "$version" ]; then
  echo "$me: this machine's package lists offer no $binary from Debian's $codename suites;" \
    "run \`apt-get update\` (as root) and configure again" >&2
  exit 1
fi
uris=$(printf '%s\n' "$policy" | awk '$2 ~ /^[a-z+]+:\/\// { sub(/\/$/, "", $2); print $2 }' |
  sort -u)

# The source package and version of a binary version: a binary-only upload adds "+bN" to
# the binary's.
source_of() {
  field=$(apt-cache show "$binary=$1" | sed -n 's/^Source: //p' | head -n 1)
  case $field in
    *"("*")"*) v=${field#*(}; echo "${field%% *} ${v%)}" ;;
    "") echo "$binary $1" ;;
    *) echo "${field%% *} $1" ;;
  esac
}
set -- $(source_of "$version")
source=$1
source_version=$2

if [ -z "$dest" ]; then
  echo "$source $source_version"
  exit 0
fi
[ -z "$pin" ] || source_version=$pin

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-source.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" \
  "$work/download"
: >"$work/sources.list"

# The deb entries of the machine's sources that serve the package, turned into deb-src
# entries: one-line .list files and deb822 .sources files.
list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d/
eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
n=0
for f in "$list" "$parts"*.list; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  awk -v uris="$uris" '
    BEGIN { split(uris, u, "\n"); for (i in u) serves[u[i]] = 1 }
    $1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++
      if ($2 ~ /^\[/) i++
      uri = $i; sub(/\/$/, "", uri)
      if (uri in serves) { sub(/^[[:space:]]*deb/, "deb-src"); print }
    }' "$f" >"$work/sources.list.d/$n.list"
done
for f in "$parts"*.sources; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  awk -v uris="$uris" '
    BEGIN { RS = ""; ORS = "\n\n"; split(uris, u, "\n"); for (i in u) serves[u[i]] = 1 }
    {
      keep = 0
      m = split($0, lines, "\n")
      for (l = 1; l <= m; l++) {
        if (lines[l] !~ /^URIs:/) continue
        k = split(substr(lines[l], 6), w, /[[:space:]]+/)
        for (j = 1; j <= k; j++) { x = w[j]; sub(/\/$/, "", x); if (x in serves) keep = 1 }
      }
      if (keep) { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }
    }' "$f" >"$work/sources.list.d/$n.sources"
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

if ! apt_private update >"$work/update.log" 2>&1 ||
   grep -q '^[EW]:' "$work/update.log"; then
  grep -E '^(E|W|Err):' "$work/update.log" >&2 || cat "$work/update.log" >&2
  echo "$me: apt could not update the source indexes of $source (above); check the" \
    "network and the machine's apt sources with \`apt-get update\` (as root)" >&2
  exit 1
fi
download() {
  rm -f "$work/download/"*
  (cd "$work/download" && apt_private source --download-only "$source=$1") \
    >"$work/source.log" 2>&1
}
wanted=$source_version
if ! download "$source_version"; then
  grep -E '^(E|W):' "$work/source.log" >&2 || cat "$work/source.log" >&2
  if [ -n "$pin" ]; then
    echo "$me: Debian's archive does not offer $source $source_version" >&2
    exit 1
  fi
  # The source index names the version but the mirror does not serve its files (a mirror
  # whose pool has moved on past its indexes, say). Rather than build nothing, take the
  # newest older version of the running release that it does serve, and say so loudly:
  # the configure step repeats the warning until the newest can be had.
  found=""
  for v in $(printf '%s\n' "$versions" | tail -n +2); do
    set -- $(source_of "$v")
    [ "$1" = "$source" ] && [ "$2" != "$wanted" ] || continue
    if download "$2"; then found=$2; break; fi
  done
  if [ -z "$found" ]; then
    echo "$me: Debian's archive does not offer $source $source_version, the version of" \
      "$binary that this machine's package lists name, nor any older version of" \
      "$codename: run \`apt-get update\` (as root) and configure again. (A mirror that" \
      "lacks it: KELVARA_SOURCE_PINS=$source=VERSION builds another version.)" >&2
    exit 1
  fi
  echo "$me: WARNING: the archive lists $source $wanted but does not serve it;" \
    "building $found, the newest $codename version that it serves, without the fixes" \
    "of $wanted" >&2
  source_version=$found
fi

dsc=$(ls "$work/download/${source}_"*.dsc)
rm -rf "$dest.partial"
mkdir -p "$(dirname "$dest")"
# apt has verified the .dsc and the files it names against the signed source index;
# dpkg-source checks the checksums again and only warns that it has no keyring for the
# .dsc's own signature.
dpkg-source --no-copy -x "$dsc" "$dest.partial" >"$work/extract.log" 2>&1 || {
  cat "$work/extract.log" >&2
  exit 1
}
printf '%s\n' "$source" >"$dest.partial/debian-source"
printf '%s\n' "$source_version" >"$dest.partial/debian-version"
# The version that was asked for: it differs from debian-version when the archive did not
# serve it, so that the configure step neither fetches again nor forgets to warn.
printf '%s\n' "$wanted" >"$dest.partial/debian-wanted"
rm -rf "$dest"
mv "$dest.partial" "$dest"
echo "$me: $source $source_version unpacked in $dest"
