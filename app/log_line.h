// The error log line: the local date and time, then the fetch-failure message.
// Stateless and thread-safe (LocalTimeNow reads the clock and the local time
// zone).
#ifndef KELVARA_APP_LOG_LINE_H_
#define KELVARA_APP_LOG_LINE_H_

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvara {

// The text before the error's message; the line ends with CR LF after it.
inline constexpr std::string_view kFetchFailedText = "获取工商银行牌价错误：";

// Returns the whole log line for the local time `local`: "YYYY/MM/DD HH:MM:SS
// ", the fetch-failure text, `message` less what would command a terminal
// (RemoveTerminalControls, keeping no escape sequence; line breaks stay, so a
// message of several lines stays one entry) and with U+FFFD for each byte of
// 0x80..0x9F that is not part of a well-formed UTF-8 sequence (a terminal may
// read such a byte as an 8-bit control), then CR LF.
std::string FormatLogLine(const std::tm& local, std::string_view message);

// Returns the local date and time at `t`, in the time zone of the process (TZ,
// else /etc/localtime).
std::tm LocalTime(std::time_t t);

// Returns the local date and time now: LocalTime of the clock's time_t.
std::tm LocalTimeNow();

// Writes FormatLogLine(local, message) to `err` and flushes, without building
// it: `message`, taken over, is filtered in place and written after the
// prefix, so a message that holds a whole reply body is never copied. Through
// the program's standard error, a line that fits its buffer (64 KiB) is one
// write(2), a longer one is written piece by piece. The outcome of the write
// is ignored.
void WriteLogLine(std::ostream& err, const std::tm& local, std::string message);

}  // namespace kelvara

#endif  // KELVARA_APP_LOG_LINE_H_
