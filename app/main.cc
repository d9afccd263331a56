// kelvara: the bank's latest foreign-exchange listed rates as a text table.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/built_in_settings.h"
#include "app/command_line.h"
#include "app/fd_stream.h"
#include "app/host_files.h"
#include "app/library_environment.h"
#include "app/log_line.h"
#include "app/run.h"
#include "app/run_envelope.h"
#include "feed/https_transport.h"
#include "feed/rate_feed.h"
#include "table/width_mode.h"

// Before every library's initialiser, OpenSSL's among them, in the static and
// the shared executable alike.
using PreinitFunction = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"),
  gnu::used]] static const PreinitFunction kRemoveLibraryVariables =
    kelvara::KelvaraRemoveLibraryVariables;

int main(int argc, char** argv) {
  using namespace kelvara;
  CapMemory();  // first: whatever runs after it runs under the cap
  ChooseWidthMode();
  EnsureStandardDescriptors();
  IgnoreOutputSignals();
  // Standard output is flushed when `streams` goes away, before main returns.
  StandardStreams streams(STDOUT_FILENO, STDERR_FILENO);
  const std::vector<std::string_view> args(argv, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(args, streams.err());
  if (parsed.exit_now) {
    return static_cast<int>(parsed.exit_code);
  }

  const FeedConfig feed = DefaultFeedConfig();
  const std::string url = RateRequestUrl(feed);
  if (!parsed.command_line.author) {
    StartDeadline(url);  // the banner fetches nothing and needs no clock
  }
  // Only a run that fetches prepares OpenSSL and libcurl, still before any
  // other thread exists, once the resolver's files have passed.
  return RunKelvara(
      parsed.command_line, BuiltInBannerSettings(),
      [&feed, &url](RecordSink& records) -> std::optional<Error> {
        if (std::optional<Error> unusable = CheckResolverFiles(url)) {
          return unusable;
        }
        InitHttpsLibraries();
        return GetLatest(feed, records);
      },
      LocalTimeNow, streams.out(), streams.err());
}
