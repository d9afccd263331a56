// Fuzzes ParseCommandLine with arbitrary argument vectors: the input split at
// its NUL bytes, argument zero included (an empty input is an empty vector).
// Whatever the arguments, parsing ends with one of three outcomes:
// - the run goes on: exit status 0, nothing written;
// - help: exit status 0, exactly the usage text written;
// - a bad command line: exit status 2, a message and then the usage text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kelvara;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  if (!input.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = input.find('\0', start);
      args.push_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos) {
        break;
      }
      start = nul + 1;
    }
  }

  std::ostringstream err;
  const ParsedCommandLine parsed = ParseCommandLine(args, err);
  const std::string written = err.str();
  if (args.empty()) {
    // No argument zero: no switches, and no usage text without a name.
    FUZZ_CHECK(!parsed.exit_now);
    FUZZ_CHECK(written.empty());
    return 0;
  }
  std::ostringstream usage;
  WriteUsage(args[0], usage);

  if (!parsed.exit_now) {
    FUZZ_CHECK(parsed.exit_code == ExitCode::kOk);
    FUZZ_CHECK(written.empty());
  } else if (parsed.exit_code == ExitCode::kOk) {
    FUZZ_CHECK(written == usage.str());
  } else {
    FUZZ_CHECK(parsed.exit_code == ExitCode::kUsage);
    FUZZ_CHECK(written.size() > usage.str().size());
    FUZZ_CHECK(written.ends_with(usage.str()));
    // One message line before the usage text.
    const std::string_view message(written.data(),
                                   written.size() - usage.str().size());
    FUZZ_CHECK(message.ends_with('\n'));
  }
  return 0;
}
