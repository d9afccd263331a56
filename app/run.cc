#include "app/run.h"

#include "app/log_line.h"

namespace kelvara {

int RunKelvara(const CommandLine& command_line, const RunWorld& world) {
  if (command_line.author) {
    world.author_information();
    return static_cast<int>(ExitCode::kOk);
  }
  Result<std::vector<GetLatestData>> records = world.get_latest();
  if (!records.ok()) {
    WriteLogLine(*world.err, world.local_time(), records.error().text);
    return static_cast<int>(ExitCode::kOk);
  }
  world.print_table(records.value());
  return static_cast<int>(ExitCode::kOk);
}

}  // namespace kelvara
