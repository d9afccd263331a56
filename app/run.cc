#include "app/run.h"

#include "app/log_line.h"
#include "app/rate_report.h"

namespace kelvara {

int RunKelvara(const CommandLine& command_line, const BannerSettings& banner,
               const FetchLatest& fetch, std::tm (*local_time)(),
               std::ostream& out, std::ostream& err) {
  if (command_line.author) {
    AuthorInformation(out, banner);
    return static_cast<int>(ExitCode::kOk);
  }
  RateReport report(out);
  if (const std::optional<Error> error = fetch(report)) {
    // What the report took before the error is dropped with it.
    WriteLogLine(err, local_time(), error->text);
    return static_cast<int>(ExitCode::kOk);
  }
  report.PrintTable();
  return static_cast<int>(ExitCode::kOk);
}

}  // namespace kelvara
