#include "app/run.h"

#include <gtest/gtest.h>

#include <ctime>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/about_banner.h"

namespace kelvara {
namespace {

std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

const BannerSettings kBanner{"https://example.com", "10001", "a@example.com"};

// Runs the routine with a fetch that counts its calls and answers `reply`. A
// failing fetch first hands over `before_error`, as a reply that breaks off
// after some records does.
struct FakeRun {
  Result<std::vector<GetLatestData>> reply = std::vector<GetLatestData>{};
  std::vector<GetLatestData> before_error;
  int fetches = 0;
  std::ostringstream out;
  std::ostringstream err;

  int Run(const CommandLine& command_line) {
    return RunKelvara(
        command_line, kBanner,
        [this](RecordSink& records) -> std::optional<Error> {
          ++fetches;
          const std::vector<GetLatestData>& given =
              reply.ok() ? reply.value() : before_error;
          records.StartData();
          for (const GetLatestData& record : given) {
            records.NextRecord() = record;
            if (std::optional<Error> refused = records.EndRecord()) {
              return refused;
            }
          }
          if (!reply.ok()) {
            return reply.error();
          }
          return std::nullopt;
        },
        FixedTime, out, err);
  }
};

GetLatestData Record(const char* name, const char* code) {
  GetLatestData d;
  d.CurrencyCHName = name;
  d.CurrencyENName = code;
  return d;
}

TEST(RunKelvara, AuthorPrintsTheBannerAndFetchesNothing) {
  FakeRun fake;
  EXPECT_EQ(fake.Run(CommandLine{.author = true}), 0);
  std::ostringstream banner;
  AuthorInformation(banner, kBanner);
  EXPECT_EQ(fake.out.str(), banner.str());
  EXPECT_EQ(fake.fetches, 0);
  EXPECT_EQ(fake.err.str(), "");
}

TEST(RunKelvara, RecordsGoToTheReportInOrder) {
  constexpr char kBorder[] =
      "+------+------+------------+------------+------------+------------+"
      "----------+\n";
  constexpr char kHeader[] =
      "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | "
      "发布时间 |\n";
  constexpr char kNotes[] =
      "备注：\n"
      "1. 单位：人民币/100外币。\n"
      "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";
  struct Case {
    const char* name;
    std::vector<GetLatestData> records;
    std::string want;
  };
  const Case cases[] = {
      {"empty list still prints the report",
       {},
       std::string(kBorder) + kHeader + kBorder + kNotes},
      {"order kept",
       {Record("美元", "USD"), Record("欧元", "EUR"), Record("", "")},
       std::string(kBorder) + kHeader + kBorder +
           "| 美元 | USD  |            |            |            |            "
           "|          |\n"
           "| 欧元 | EUR  |            |            |            |            "
           "|          |\n"
           "|      |      |            |            |            |            "
           "|          |\n" +
           kBorder + kNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun fake;
    fake.reply = c.records;
    EXPECT_EQ(fake.Run(CommandLine{}), 0);
    EXPECT_EQ(fake.out.str(), c.want);
    EXPECT_EQ(fake.fetches, 1);
    EXPECT_EQ(fake.err.str(), "");
  }
}

TEST(RunKelvara, FailedFetchIsOneLogLineAndExitStatusZero) {
  FakeRun fake;
  fake.reply = Error{"resp code is -1, body is {\n}"};
  fake.before_error = {Record("美元", "USD")};
  EXPECT_EQ(fake.Run(CommandLine{}), 0);
  EXPECT_EQ(fake.fetches, 1);
  EXPECT_EQ(fake.out.str(), "");
  EXPECT_EQ(fake.err.str(),
            "2026/01/02 03:04:05 获取工商银行牌价错误：resp code is -1, body "
            "is {\n}\r\n");
}

// Memory that runs out while the records are taken in ends the run like a
// failed fetch, whatever the report held by then.
TEST(RunKelvara, RunningOutOfMemoryIsOneLogLineAndExitStatusZero) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunKelvara(
      CommandLine{}, kBanner,
      [](RecordSink& records) -> std::optional<Error> {
        records.NextRecord().CurrencyENName = "USD";
        if (records.EndRecord()) {
          return Error{"refused"};
        }
        throw std::bad_alloc();
      },
      FixedTime, out, err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "2026/01/02 03:04:05 获取工商银行牌价错误：out of memory\r\n");
}

}  // namespace
}  // namespace kelvara
