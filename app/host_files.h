// The machine's files that libraries read on the program's behalf, checked
// before any library reads them: the resolver's files (c-ares in the static
// build, the C library in the shared one) and the time zone file (the C
// library's, for the log line's local time and inside certificate
// verification). Libraries open these with blocking calls and read them
// without bounds, so a FIFO would hang the run and one huge line would become
// as much memory. Each is taken only when it is absent or is a regular file
// of at most kMaxHostFileBytes, looked at through a descriptor opened without
// blocking. Not thread-safe: call at start-up, before other threads exist.
#ifndef KELVARA_APP_HOST_FILES_H_
#define KELVARA_APP_HOST_FILES_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "feed/result.h"

namespace kelvara {

// The largest host file taken: far above any real resolver configuration or
// zone file, and room for a large blocking list in /etc/hosts.
inline constexpr std::size_t kMaxHostFileBytes = std::size_t{4} << 20;

// The resolver's files: the name servers and search domains, the host table,
// the order of sources (c-ares and the C library), the address order (the C
// library).
inline constexpr std::string_view kResolverFiles[] = {
    "/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/host.conf",
    "/etc/gai.conf"};

// Why the file at `path` cannot be handed to a library: "<path> is not a
// regular file" or "<path> is larger than <max_bytes> bytes"; nothing when it
// is a regular file within `max_bytes`, or cannot be opened at all (the
// library then finds it missing too and takes its default). Never blocks on a
// FIFO and reads nothing.
[[nodiscard]] std::optional<Error> HostFileProblem(const std::string& path,
                                                   std::size_t max_bytes);

// The first problem of `files`, in order; nothing when all are usable.
[[nodiscard]] std::optional<Error> FirstHostFileProblem(
    std::span<const std::string_view> files, std::size_t max_bytes);

// Why a resolver file (kResolverFiles) cannot be handed to the resolver, as
// the error of the fetch of `request_url`: `Post "<request_url>": ` and the
// file's problem; nothing when all are usable. Call before the first curl
// handle is made.
[[nodiscard]] std::optional<Error> CheckResolverFiles(
    std::string_view request_url);

// The zone file that the C library reads for the time zone given by `tz` (the
// TZ variable, null when unset) and `tzdir` (TZDIR, null when unset):
// /etc/localtime without TZ; none for TZ ":" (UTC); a TZ that is a path, with
// or without a leading ':', names itself; any other name, "Universal" for an
// empty TZ, is looked for under TZDIR, else /usr/share/zoneinfo. A TZ that no
// file matches is then read as a rule such as "CST-8".
std::optional<std::string> TimeZoneFile(const char* tz, const char* tzdir);

// The TZ value that means UTC and reads no file.
inline constexpr const char* kUtcWithoutFile = ":";

// Makes the process's time zone safe to load, then loads it: when the zone
// file that TZ names is not usable (HostFileProblem), TZ is set to UTC. Then
// the zone is read once (tzset), so that no later call reads it again.
void LoadTimeZone();

}  // namespace kelvara

#endif  // KELVARA_APP_HOST_FILES_H_
