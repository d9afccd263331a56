// The machine's files that libraries open on the program's behalf, checked
// before any library opens them: the resolver's files (c-ares in the static
// build, the C library in the shared one) and the time zone's files (the C
// library's, for the log line's local time and inside certificate
// verification). Libraries open these with blocking calls and read them
// without bounds, so a FIFO would hang the run and one huge line would become
// as much memory. A file is taken only when it is absent or is of the kind
// its library reads (a regular file of at most kMaxHostFileBytes, or a
// character device), looked at through a descriptor opened without blocking.
// Every other file the process opens, it opens without blocking itself
// (.editorconfig, in table/), or it is the program's own code (the shared
// build's libraries, which the loader maps before main).
// Not thread-safe: call at start-up, before other threads exist.
#ifndef KELVARA_APP_HOST_FILES_H_
#define KELVARA_APP_HOST_FILES_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed/result.h"

namespace kelvara {

// The largest host file taken: far above any real resolver configuration or
// zone file, and room for a large blocking list in /etc/hosts.
inline constexpr std::size_t kMaxHostFileBytes = std::size_t{4} << 20;

// What a host file must be for its library to be handed it.
enum class HostFileKind {
  kRegular,    // a regular file of at most the bound given
  kCharacter,  // a character device: a source of random bytes
};

struct HostFile {
  std::string_view path;
  HostFileKind kind;
};

// The files that a name lookup may open, in one build or the other: the name
// servers and search domains; the host table; the order of sources (c-ares
// reads nsswitch.conf, then host.conf when it names no hosts order, then
// svc.conf; the C library reads nsswitch.conf and host.conf); the address order
// (the C library); the key of c-ares' query ids.
inline constexpr HostFile kResolverFiles[] = {
    {"/etc/resolv.conf", HostFileKind::kRegular},
    {"/etc/hosts", HostFileKind::kRegular},
    {"/etc/nsswitch.conf", HostFileKind::kRegular},
    {"/etc/host.conf", HostFileKind::kRegular},
    {"/etc/svc.conf", HostFileKind::kRegular},
    {"/etc/gai.conf", HostFileKind::kRegular},
    {"/dev/urandom", HostFileKind::kCharacter},
};

// Why `file` cannot be handed to its library: "<path> is not a regular file",
// "<path> is larger than <max_bytes> bytes" or "<path> is not a character
// device"; nothing when it is of its kind (a regular file within `max_bytes`)
// or cannot be opened at all (the library then finds it missing too and takes
// its default). Never blocks on a FIFO and reads nothing.
[[nodiscard]] std::optional<Error> HostFileProblem(const HostFile& file,
                                                   std::size_t max_bytes);

// The first problem of `files`, in order; nothing when all are usable.
[[nodiscard]] std::optional<Error> FirstHostFileProblem(
    std::span<const HostFile> files, std::size_t max_bytes);

// Why a resolver file (kResolverFiles) cannot be handed to the resolver, as
// the error of the fetch of `request_url`: `Post "<request_url>": ` and the
// file's problem; nothing when all are usable. Call before the first curl
// handle is made.
[[nodiscard]] std::optional<Error> CheckResolverFiles(
    std::string_view request_url);

// The files that the C library may read for the time zone given by `tz` (the
// TZ variable, null when unset) and `tzdir` (TZDIR, null when unset), the zone
// file first: /etc/localtime without TZ; none for TZ ":" (UTC); a TZ that is
// a path, with or without a leading ':', names itself; any other name,
// "Universal" for an empty TZ, is looked for under TZDIR, else
// /usr/share/zoneinfo. A name that no usable file matches is then read as a
// rule such as "CST-8", and a rule that gives no dates of its daylight saving
// time ("AAA5BBB") takes them from the file "posixrules" there: it follows
// every name.
std::vector<std::string> TimeZoneFiles(const char* tz, const char* tzdir);

// The TZ value that means UTC and reads no file.
inline constexpr const char* kUtcWithoutFile = ":";

// Makes the process's time zone safe to load, then loads it: when a file that
// TZ may lead to (TimeZoneFiles) is not usable (HostFileProblem), TZ is set to
// UTC. Then the zone is read once (tzset), so that no later call reads it
// again.
void LoadTimeZone();

}  // namespace kelvara

#endif  // KELVARA_APP_HOST_FILES_H_
