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
  const Result<std::vector<GetLatestData>> records = fetch();
  if (!records.ok()) {
    WriteLogLine(err, local_time(), records.error().text);
    return static_cast<int>(ExitCode::kOk);
  }
  PrintTable(records.value(), out);
  return static_cast<int>(ExitCode::kOk);
}

}  // namespace kelvara
