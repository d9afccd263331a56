// kelvara: the bank's latest foreign-exchange listed rates as a text table.
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

#include "app/built_in_settings.h"
#include "app/command_line.h"
#include "app/fd_stream.h"
#include "app/log_line.h"
#include "app/run.h"
#include "feed/https_transport.h"
#include "feed/rate_feed.h"
#include "table/width_mode.h"

int main(int argc, char** argv) {
  using namespace kelvara;
  ChooseWidthMode();
  EnsureStandardDescriptors();
  // A reader that goes away must not kill the run: write failures are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output is flushed when `streams` goes away, before main returns.
  StandardStreams streams(STDOUT_FILENO, STDERR_FILENO);
  const std::vector<std::string_view> args(argv, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(args, streams.err());
  if (parsed.exit_now) {
    return static_cast<int>(parsed.exit_code);
  }

  const FeedConfig feed = DefaultFeedConfig();
  // Only a run that fetches prepares OpenSSL and libcurl, still before any
  // other thread exists: the banner needs neither, and starting them costs more
  // than the rest of a `-author` run.
  return RunKelvara(
      parsed.command_line, BuiltInBannerSettings(),
      [&feed](RecordSink& records) {
        InitHttpsLibraries();
        return GetLatest(feed, records);
      },
      LocalTimeNow, streams.out(), streams.err());
}
