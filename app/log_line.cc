#include "app/log_line.h"

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "table/terminal_controls.h"
#include "unicode/utf8.h"

namespace kelvara {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Calls put() with the pieces of `text` in order, each byte of 0x80..0x9F that
// no well-formed UTF-8 sequence holds as U+FFFD: a terminal that reads 8-bit
// controls takes such a byte for one (0x9B opens a control sequence, 0x9D an
// operating system command). Every other byte goes as it is, an undecodable
// one too.
template <typename Put>
void PutWithoutBareC1(std::string_view text, Put&& put) {
  std::size_t piece = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedCodePoint d = DecodeUtf8(text, i);
    const auto b = static_cast<unsigned char>(text[i]);
    if (!d.valid && b <= 0x9F) {
      put(text.substr(piece, i - piece));
      put(kReplacementUtf8);
      piece = i + 1;
    }
    i += d.length;
  }
  put(text.substr(piece));
}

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
  // The line as WriteLogLine writes it: one road for both.
  std::ostringstream line;
  WriteLogLine(line, local, std::string(message));
  return std::move(line).str();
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
  // joined to it: a message that quotes a whole reply body is not copied again,
  // nor grown where a bare C1 byte becomes three. The prefix holds whole UTF-8
  // sequences only, so filtering the message alone removes what filtering the
  // joined line would.
  RemoveTerminalControls(message, KeptEscapes::kNone);
  const std::string prefix = LogLinePrefix(local);
  err.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  // Short pieces (a body of bare C1 bytes is all three-byte ones) are
  // gathered, so that the stream is not called for each.
  constexpr std::size_t kGathered = 4096;
  std::string gathered;
  const auto write = [&err](std::string_view bytes) {
    err.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  PutWithoutBareC1(message, [&](std::string_view piece) {
    if (gathered.size() + piece.size() > kGathered) {
      write(gathered);
      gathered.clear();
    }
    if (piece.size() > kGathered) {
      write(piece);
    } else {
      gathered += piece;
    }
  });
  gathered += "\r\n";
  write(gathered);
  err.flush();
}

}  // namespace kelvara
