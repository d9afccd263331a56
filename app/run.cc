#include "app/run.h"

#include <ctime>
#include <new>
#include <optional>
#include <ostream>
#include <utility>

#include "app/log_line.h"
#include "app/rate_report.h"
#include "app/run_envelope.h"

namespace kelvara {
namespace {

// Fetches into a report and prints it; returns the error that ended the fetch
// instead, once the report is gone: what it took before the error is dropped
// with it, before the error is written. The run is committed to the table
// (NoteTableStarted) once it is laid out whole, before its first byte.
[[nodiscard]] std::optional<Error> FetchAndReport(const FetchLatest& fetch,
                                                  std::ostream& out) {
  RateReport report(out);
  std::optional<Error> error = fetch(report);
  if (!error) {
    report.PrintTable(NoteTableStarted);
  }
  return error;
}

}  // namespace

int RunKelvara(const CommandLine& command_line, const BannerSettings& banner,
               const FetchLatest& fetch, std::tm (*local_time)(),
               std::ostream& out, std::ostream& err) {
  if (command_line.author) {
    AuthorInformation(out, banner);
    return static_cast<int>(ExitCode::kOk);
  }
  // Memory that runs out anywhere on the way (decoding, the report, drawing
  // it) ends the run like a failed fetch. The table is prepared whole before
  // its first line is written, so that is where it would run out.
  std::optional<Error> error;
  try {
    error = FetchAndReport(fetch, out);
  } catch (const std::bad_alloc&) {
    error = Error{std::string(kOutOfMemory)};
  }
  if (error) {
    // One stamp for whichever line is written: the clock is read once.
    const std::tm now = local_time();
    // The deadline, should it come now, adds no second line to this one.
    NoteLogLineStarted();
    try {
      WriteLogLine(err, now, std::move(error->text));
    } catch (const std::bad_alloc&) {
      // The line of a huge error text found no room: the cause, at least, is
      // told, on a stream cleared of whatever the failed write left it in.
      error.reset();
      err.clear();
      WriteLogLine(err, now, std::string(kOutOfMemory));
    }
  }
  return static_cast<int>(ExitCode::kOk);
}

}  // namespace kelvara
