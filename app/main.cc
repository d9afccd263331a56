// kelvara: the bank's latest foreign-exchange listed rates as a text table.
#include <unistd.h>

#include <csignal>
#include <iostream>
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
  const std::vector<std::string_view> args(argv, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(args, std::cerr);
  if (parsed.exit_now) {
    return static_cast<int>(parsed.exit_code);
  }

  const FeedConfig feed = DefaultFeedConfig();
  // Standard output is flushed when `out_buf` goes away, before main returns.
  FdStreamBuf out_buf(STDOUT_FILENO, /*line_buffered=*/::isatty(STDOUT_FILENO));
  std::ostream out(&out_buf);
  // Only a run that fetches prepares OpenSSL and libcurl, still before any
  // other thread exists: the banner needs neither, and starting them costs more
  // than the rest of a `-author` run.
  return RunKelvara(
      parsed.command_line, BuiltInBannerSettings(),
      [&feed](RecordSink& records) {
        InitHttpsLibraries();
        return GetLatest(feed, records);
      },
      LocalTimeNow, out, std::cerr);
}
