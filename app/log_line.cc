#include "app/log_line.h"

#include <cstdio>

#include "table/terminal_controls.h"

namespace kelvara {

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  // Room for any int year; the fields are printed as they are, never
  // range-checked.
  char prefix[96];
  const int n = std::snprintf(
      prefix, sizeof prefix, "%04lld/%02d/%02d %02d:%02d:%02d ",
      static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::size_t prefix_size = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::string line;
  // Sized once: the message may be a whole reply body.
  line.reserve(prefix_size + kFetchFailedText.size() + message.size() + 2);
  line.append(prefix, prefix_size);
  line += kFetchFailedText;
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
                  std::string_view message) {
  const std::string line = FormatLogLine(local, message);
  err.write(line.data(), static_cast<std::streamsize>(line.size()));
  err.flush();
}

}  // namespace kelvara
