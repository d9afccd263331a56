#include "app/log_line.h"

#include <cstdio>

#include "table/terminal_controls.h"

namespace kelvara {

namespace {

// "YYYY/MM/DD HH:MM:SS " and the fetch-failure text.
std::string LogLinePrefix(const std::tm& local) {
  // Room for any int year; the fields are printed as they are, never
  // range-checked.
  char stamp[96];
  const int n = std::snprintf(
      stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
      static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string prefix(stamp, n > 0 ? static_cast<std::size_t>(n) : 0);
  prefix += kFetchFailedText;
  return prefix;
}

}  // namespace

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  std::string line = LogLinePrefix(local);
  // Sized once: the message may be a whole reply body.
  line.reserve(line.size() + message.size() + 2);
  line += message;
  // The message may quote a reply: nothing in it may command the terminal.
  RemoveTerminalControls(line, KeptEscapes::kNone);
  line += "\r\n";
  return line;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// std::time and localtime_r, never std::chrono::system_clock: libstdc++'s clock
// is compiled into its archive with the target's default time_t, 32 bits on
// armhf, and stops in 2038; these take the program's own 64-bit time_t.
std::tm LocalTimeNow() { return LocalTime(std::time(nullptr)); }

void WriteLogLine(std::ostream& err, const std::tm& local,
                  std::string message) {
  // The message is filtered where it lies and written after the prefix, never
  // joined to it: a message that quotes a whole reply body is not copied again.
  // The prefix holds whole UTF-8 sequences only, so filtering the message alone
  // removes what filtering the joined line would.
  RemoveTerminalControls(message, KeptEscapes::kNone);
  const std::string prefix = LogLinePrefix(local);
  err.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  err.write(message.data(), static_cast<std::streamsize>(message.size()));
  err.write("\r\n", 2);
  err.flush();
}

}  // namespace kelvara
