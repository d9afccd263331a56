// The top-level routine: the banner, or one fetch followed by the report or a
// log line. Thread-compatible: it calls the routines it is given, one after
// another, on the caller's thread.
#ifndef KELVARA_APP_RUN_H_
#define KELVARA_APP_RUN_H_

#include <ctime>
#include <functional>
#include <ostream>
#include <vector>

#include "app/command_line.h"
#include "feed/rate_feed.h"
#include "feed/result.h"

namespace kelvara {

// The world the routine acts on, the fetched records held in a `Records`: a
// list, or the report that took them as they were decoded. Every member must
// be set.
template <typename Records>
struct BasicRunWorld {
  std::function<void()> author_information;         // prints the about banner
  std::function<Result<Records>()> get_latest;      // the one fetch
  std::function<void(const Records&)> print_table;  // the report
  std::ostream* err = nullptr;          // where the log line goes; not owned
  std::function<std::tm()> local_time;  // the local time for the log line,
                                        // e.g. LocalTimeNow
};

using RunWorld = BasicRunWorld<std::vector<GetLatestData>>;

// With `author` set, prints the banner and sends nothing. Otherwise fetches
// once: on error, writes one log line with the error's text to `world.err` and
// prints nothing else; on success, hands the records, in the order received, to
// the report. Returns the process's exit status, which is ExitCode::kOk on all
// three roads (a failed fetch is logged, not an exit status). Defined for a
// list of records and for the RateReport (app/rate_report.h).
template <typename Records>
int RunKelvara(const CommandLine& command_line,
               const BasicRunWorld<Records>& world);

}  // namespace kelvara

#endif  // KELVARA_APP_RUN_H_
