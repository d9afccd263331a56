// The top-level routine: the banner, or one fetch followed by the report or a
// log line. Thread-compatible: it runs on the caller's thread and calls `fetch`
// and `local_time` at most once each.
#ifndef KELVARA_APP_RUN_H_
#define KELVARA_APP_RUN_H_

#include <ctime>
#include <functional>
#include <iosfwd>
#include <optional>

#include "app/about_banner.h"
#include "app/command_line.h"
#include "feed/reply_decoder.h"
#include "feed/result.h"

namespace kelvara {

// The one fetch: GetLatest on the built-in settings in the program. It hands
// each record to `records` as it is decoded, and returns the error, if any.
using FetchLatest = std::function<std::optional<Error>(RecordSink& records)>;

// With `author` set, writes the about banner of `banner` to `out` and fetches
// nothing. Otherwise calls `fetch` once with a report that takes the records
// as they come, so that a large reply is never held as a list: on error, writes
// one log line with the error's text, stamped with `local_time()`
// (LocalTimeNow in the program), to `err` and prints nothing else; on success,
// writes the report of the records, in the order received, to `out`. Memory
// running out on the way is a failed fetch too: the log line says "out of
// memory". Returns the process's exit status, which is ExitCode::kOk on all
// three roads (a failed fetch is logged, not an exit status).
int RunKelvara(const CommandLine& command_line, const BannerSettings& banner,
               const FetchLatest& fetch, std::tm (*local_time)(),
               std::ostream& out, std::ostream& err);

}  // namespace kelvara

#endif  // KELVARA_APP_RUN_H_
