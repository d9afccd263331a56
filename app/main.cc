// kelvara: the bank's latest foreign-exchange listed rates as a text table.
#include <iostream>
#include <string_view>
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
  // The command line is parsed before anything else is set up, so a bad command
  // line or a help request ends the run before the trusted roots are loaded.
  const std::vector<std::string_view> args(argv, argv + argc);
  const kelvara::ParsedCommandLine parsed =
      kelvara::ParseCommandLine(args, std::cerr);
  if (parsed.exit_now) {
    return static_cast<int>(parsed.exit_code);
  }
  // Start-up goes on here: trusted roots and transport, then
  // kelvara::RunKelvara.
  return static_cast<int>(kelvara::ExitCode::kOk);
}
