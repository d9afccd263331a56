#include "app/run.h"

#include "app/log_line.h"
#include "app/rate_report.h"

namespace kelvara {

template <typename Records>
int RunKelvara(const CommandLine& command_line,
               const BasicRunWorld<Records>& world) {
  if (command_line.author) {
    world.author_information();
    return static_cast<int>(ExitCode::kOk);
  }
  Result<Records> records = world.get_latest();
  if (!records.ok()) {
    WriteLogLine(*world.err, world.local_time(), records.error().text);
    return static_cast<int>(ExitCode::kOk);
  }
  world.print_table(records.value());
  return static_cast<int>(ExitCode::kOk);
}

template int RunKelvara(const CommandLine&, const RunWorld&);
template int RunKelvara(const CommandLine&, const BasicRunWorld<RateReport>&);

}  // namespace kelvara
