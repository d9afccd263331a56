#!/bin/sh
# Debian source packages of the libraries the static build links, from the running
# release's own suites (bookworm, bookworm-updates, bookworm-security: the point releases'
# and the security updates' fixes, never backports, testing or a third-party repository).
#
# Usage: tools/fetch_debian_source.sh update STATE
#        tools/fetch_debian_source.sh versions STATE SOURCE
#        tools/fetch_debian_source.sh fetch STATE SOURCE VERSION DEST
#
# update    refreshes the source index kept in STATE: deb-src copies of the machine's deb
#           entries for the release's suites. Exit 1 when apt cannot (offline, say).
# versions  prints the versions of SOURCE that the index lists, newest first.
# fetch     downloads SOURCE at VERSION and unpacks it into DEST with Debian's patches
#           applied (security fixes included); DEST/debian-source and DEST/debian-version
#           receive the name and version. Exit 1 when the archive does not serve it.
#
# apt runs with the private state in STATE, so the machine's apt configuration and state
# are left as they were. apt checks the signed Release files and the checksums of every
# downloaded file as it always does. tools/build_libraries.sh is the one caller.
set -eu
export LC_ALL=C

me=fetch_debian_source
usage() {
  echo "usage: tools/fetch_debian_source.sh update STATE | versions STATE SOURCE |" \
    "fetch STATE SOURCE VERSION DEST" >&2
  exit 2
}
[ $# -ge 2 ] || usage
mode=$1
state=$2
case $mode:$# in update:2 | versions:3 | fetch:5) ;; *) usage ;; esac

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
suites="$codename $codename-updates $codename-security"

apt_private() {
  tool=$1
  shift
  "$tool" -q \
    -o "Dir::Etc::SourceList=$state/sources.list" \
    -o "Dir::Etc::SourceParts=$state/sources.list.d" \
    -o "Dir::State::Lists=$state/lists" \
    -o "Dir::Cache=$state/cache" \
    "$@"
}

update() {
  rm -rf "$state/sources.list.d"
  mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
  : >"$state/sources.list"
  list=/etc/apt/sources.list
  parts=/etc/apt/sources.list.d/
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  n=0
  # One-line .list files: the deb lines whose suite is one of the release's.
  for f in "$list" "$parts"*.list; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    awk -v suites="$suites" '
      BEGIN { split(suites, s, " "); for (i in s) ours[s[i]] = 1 }
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) in ours) { sub(/^[[:space:]]*deb/, "deb-src"); print }
      }' "$f" >"$state/sources.list.d/$n.list"
  done
  # deb822 .sources files: the deb stanzas, with their Suites cut to the release's.
  for f in "$parts"*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    awk -v suites="$suites" '
      BEGIN { RS = ""; ORS = "\n\n"; split(suites, s, " "); for (i in s) ours[s[i]] = 1 }
      {
        out = ""; deb = 0; kept = ""
        m = split($0, lines, "\n")
        for (l = 1; l <= m; l++) {
          line = lines[l]
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) { if (line ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1; line = "Types: deb-src" }
          if (line ~ /^Suites:/) {
            k = split(substr(line, 8), w, /[[:space:]]+/)
            for (j = 1; j <= k; j++) if (w[j] in ours) kept = kept " " w[j]
            line = "Suites:" kept
          }
          out = out line "\n"
        }
        if (deb && kept != "") { sub(/\n$/, "", out); print out }
      }' "$f" >"$state/sources.list.d/$n.sources"
  done
  # apt downloads as its unprivileged user when it can write to the target directories.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$state/lists/partial" "$state/cache/archives/partial"
  fi
  # A cache under a home that apt's unprivileged user cannot enter is downloaded to as
  # root, which apt only warns about; any other warning is a failure.
  if ! apt_private apt-get update >"$state/update.log" 2>&1 ||
    grep '^[EW]:' "$state/update.log" | grep -qv 'Download is performed unsandboxed'; then
    grep -E '^(E|W|Err):' "$state/update.log" >&2 || cat "$state/update.log" >&2
    echo "$me: apt could not update the source index of $codename (above)" >&2
    exit 1
  fi
}

# apt-cache madison: "curl | 7.88.1-10+deb12u12 | http://... bookworm-security/main Sources".
versions() {
  apt_private apt-cache madison "$1" 2>/dev/null | awk -F' [|] ' -v src="$1" '
    $NF ~ / Sources$/ && $1 ~ ("^ *" src "$") { gsub(/ /, "", $2); print $2 }' |
    sort -u | {
      # Newest first, in Debian's version order.
      sorted=""
      while read -r v; do
        rest=""
        placed=""
        for s in $sorted; do
          if [ -z "$placed" ] && dpkg --compare-versions "$v" gt "$s"; then
            rest="$rest $v"
            placed=1
          fi
          rest="$rest $s"
        done
        [ -n "$placed" ] || rest="$rest $v"
        sorted=$rest
      done
      for s in $sorted; do printf '%s\n' "$s"; done
    }
}

fetch() {
  source=$1 version=$2 dest=$3
  work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-source.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$work"
  fi
  if ! (cd "$work" && apt_private apt-get source --download-only "$source=$version") \
    >"$state/source.log" 2>&1; then
    grep -E '^(E|W):' "$state/source.log" >&2 || cat "$state/source.log" >&2
    echo "$me: Debian's archive does not serve $source $version" >&2
    exit 1
  fi
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  # apt has verified the .dsc and the files it names against the signed source index;
  # dpkg-source checks the checksums again and only warns that it has no keyring for the
  # .dsc's own signature.
  if ! dpkg-source --no-copy -x "$work/${source}_"*.dsc "$dest" >"$work/extract.log" 2>&1; then
    cat "$work/extract.log" >&2
    exit 1
  fi
  printf '%s\n' "$source" >"$dest/debian-source"
  printf '%s\n' "$version" >"$dest/debian-version"
  echo "$me: $source $version unpacked in $dest"
}

mkdir -p "$state"
case $mode in
  update) update ;;
  versions) versions "$3" ;;
  fetch) fetch "$3" "$4" "$5" ;;
esac
