#include "app/log_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <span>
#include <sstream>
#include <string>

namespace kelvara {
namespace {

std::tm MakeTime(int year, int month, int day, int hour, int minute,
                 int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// A message, and what its log line holds after the stamp and before the
// final CR LF.
struct LogCase {
  const char* name;
  std::string message;
  std::string want;
};

// Checks the line written for each case, on 2026-12-16 at 10:30, and when
// `formatted` also the line formatted for it, which must be the same.
void ExpectLogLines(std::span<const LogCase> cases, bool formatted) {
  const std::tm local = MakeTime(2026, 12, 16, 10, 30, 0);
  const std::string stamp = "2026/12/16 10:30:00 获取工商银行牌价错误：";
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (formatted) {
      EXPECT_EQ(FormatLogLine(local, c.message), stamp + c.want + "\r\n");
    }
    std::ostringstream written;
    WriteLogLine(written, local, c.message);
    EXPECT_EQ(written.str(), stamp + c.want + "\r\n");
  }
}

TEST(FormatLogLine, PrefixesTheLocalTimeAndEndsWithCarriageReturnLineFeed) {
  struct Case {
    const char* name;
    std::tm local;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {"two-digit fields padded", MakeTime(2026, 3, 7, 4, 5, 9), "boom",
       "2026/03/07 04:05:09 获取工商银行牌价错误：boom\r\n"},
      {"end of year", MakeTime(2025, 12, 31, 23, 59, 59), "x",
       "2025/12/31 23:59:59 获取工商银行牌价错误：x\r\n"},
      {"leap second", MakeTime(2016, 12, 31, 23, 59, 60), "x",
       "2016/12/31 23:59:60 获取工商银行牌价错误：x\r\n"},
      {"small year padded to four digits", MakeTime(987, 1, 1, 0, 0, 0), "x",
       "0987/01/01 00:00:00 获取工商银行牌价错误：x\r\n"},
      {"message of several lines stays one entry",
       MakeTime(2026, 1, 2, 3, 4, 5),
       "resp code is -1, body is {\n\"code\":-1\n}",
       "2026/01/02 03:04:05 获取工商银行牌价错误：resp code is -1, body is {\n"
       "\"code\":-1\n}\r\n"},
      {"message ending in a line feed gets no extra one",
       MakeTime(2026, 1, 2, 3, 4, 5), "a\n",
       "2026/01/02 03:04:05 获取工商银行牌价错误：a\n\r\n"},
      {"empty message", MakeTime(2026, 1, 2, 3, 4, 5), "",
       "2026/01/02 03:04:05 获取工商银行牌价错误：\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine(c.local, c.message), c.want);
  }
}

// Regression: a reply's text reached standard error raw. A 302 whose Location
// held ESC and BEL was quoted in the log line as it came, and so was the body
// of a non-zero code holding DEL, U+009B and a bare CR: the server could set
// the window title or move the cursor. What a terminal would act on is removed;
// line feeds, and a CR directly before one, stay.
TEST(Regression, Issue27LogLineCommandsNoTerminal) {
  const LogCase cases[] = {
      {"Location with ESC, BEL and a space",
       "Post \"https://localhost:1/exchanges/ns/getLatest\": bad redirect "
       "location \"https://x/\x1b]0;owned\x07 \x1b[2J\x1b(B\"",
       "Post \"https://localhost:1/exchanges/ns/getLatest\": bad redirect "
       "location \"https://x/ (B\""},
      {"body with DEL, U+009B and a bare CR",
       "resp code is 1, body is {\"code\":1,\r\"message\":\"a\x7f\xc2\x9b"
       "2J\"}",
       "resp code is 1, body is {\"code\":1,\"message\":\"a2J\"}"},
      {"colour is no use in a log line",
       "resp code is 1, body is \x1b[31mred\x1b[0m",
       "resp code is 1, body is red"},
      {"line ends stay", "resp code is 1, body is {\r\n\"code\":1\n}",
       "resp code is 1, body is {\r\n\"code\":1\n}"},
  };
  // The written line, which is never joined, is the same line.
  ExpectLogLines(cases, true);
}

// Regression: bytes 0x80..0x9F that no UTF-8 sequence holds reached standard
// error raw from a "code":1 body: 9B opens a control sequence and 9D an
// operating system command on a terminal that reads 8-bit controls. Each
// becomes U+FFFD, as the decoder writes it for a string; well-formed UTF-8
// whose continuation bytes lie in that range stays.
TEST(Regression, Issue34LogLineWritesNoBare8BitControl) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const LogCase cases[] = {
      {"8-bit CSI",
       "body is a\x9b"
       "2Jb",
       "body is a" + kFffd + "2Jb"},
      {"8-bit OSC",
       "body is \x9d"
       "0;owned\x9c.",
       "body is " + kFffd + "0;owned" + kFffd + "."},
      {"well-formed UTF-8 with such continuation bytes stays",
       "\xE2\x80\x9B \xE2\x82\xAC \xF0\x9F\x98\x80 中",
       "\xE2\x80\x9B \xE2\x82\xAC \xF0\x9F\x98\x80 中"},
      {"an overlong lead holds none: its lead stays", "\xE0\x80\x9B",
       "\xE0" + kFffd + kFffd},
      {"a sequence cut short",
       "\xE2\x80"
       "A",
       "\xE2" + kFffd + "A"},
      {"other undecodable bytes stay as they are; a bare 80 after them not",
       "\xFF\xA0\xED\xA0\x80", "\xFF\xA0\xED\xA0" + kFffd},
      {"many, past the pieces gathered for the stream",
       std::string(5000, '\x9b') + std::string(5000, 'x') + "\x9c",
       [&] {
         std::string want;
         for (int i = 0; i < 5000; ++i) {
           want += kFffd;
         }
         return want + std::string(5000, 'x') + kFffd;
       }()},
  };
  ExpectLogLines(cases, false);
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) {
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The zone is one with an offset, and the expected time is UTC moved by that
// offset, so a clock read in UTC, or in any zone but the process's, fails.
TEST(LocalTimeNow, GivesTheTimeInTheProcessZone) {
  ScopedTimeZone zone("CST-8");
  constexpr std::time_t kOffset = std::time_t{8} * 60 * 60;
  const std::time_t before = std::time(nullptr);
  const std::tm got = LocalTimeNow();
  const std::time_t after = std::time(nullptr);
  // Accept the time of any second the call may have spanned.
  bool matched = false;
  for (std::time_t t = before; t <= after && !matched; ++t) {
    const std::time_t shifted = t + kOffset;
    std::tm want{};
    gmtime_r(&shifted, &want);
    matched = got.tm_year == want.tm_year && got.tm_mon == want.tm_mon &&
              got.tm_mday == want.tm_mday && got.tm_hour == want.tm_hour &&
              got.tm_min == want.tm_min && got.tm_sec == want.tm_sec;
  }
  EXPECT_TRUE(matched) << FormatLogLine(got, "");
}

TEST(LocalTime, StampsInstantsPast2038) {
  // 2040-06-01 12:34:56 UTC, past the end of a 32-bit time_t.
  const std::time_t t = 2222166896;
  struct Case {
    const char* zone;
    std::string want;
  };
  const Case cases[] = {
      {"UTC0", "2040/06/01 12:34:56 获取工商银行牌价错误：x\r\n"},
      {"CST-8", "2040/06/01 20:34:56 获取工商银行牌价错误：x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatLogLine(LocalTime(t), "x"), c.want);
  }
}

}  // namespace
}  // namespace kelvara
