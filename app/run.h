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

// The world the routine acts on. Every member must be set.
struct RunWorld {
  std::function<void()> author_information;  // prints the about banner
  std::function<Result<std::vector<GetLatestData>>()>
      get_latest;  // the one fetch
  std::function<void(const std::vector<GetLatestData>&)>
      print_table;                      // the report
  std::ostream* err = nullptr;          // where the log line goes; not owned
  std::function<std::tm()> local_time;  // the local time for the log line,
                                        // e.g. LocalTimeNow
};

// With `author` set, prints the banner and sends nothing. Otherwise fetches
// once: on error, writes one log line with the error's text to `world.err` and
// prints nothing else; on success, hands the records, in the order received, to
// the report. Returns the process's exit status, which is ExitCode::kOk on all
// three roads (a failed fetch is logged, not an exit status).
int RunKelvara(const CommandLine& command_line, const RunWorld& world);

}  // namespace kelvara

#endif  // KELVARA_APP_RUN_H_
