#include "app/log_line.h"

#include <gtest/gtest.h>

#include <ctime>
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

TEST(LocalTimeNow, GivesTheCurrentLocalTime) {
  const std::time_t before = std::time(nullptr);
  const std::string got = FormatLogLine(LocalTimeNow(), "x");
  const std::time_t after = std::time(nullptr);
  // Accept the time of any second the call may have spanned.
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    matched = matched || got == FormatLogLine(local, "x");
  }
  EXPECT_TRUE(matched) << got;
}

}  // namespace
}  // namespace kelvara
