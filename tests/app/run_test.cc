#include "app/run.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara {
namespace {

// Records every call that the routine makes into one trace.
struct FakeWorld {
  std::string trace;
  Result<std::vector<GetLatestData>> reply = std::vector<GetLatestData>{};
  std::vector<GetLatestData> printed;
  std::ostringstream err;

  RunWorld World() {
    RunWorld world;
    world.author_information = [this] { trace += "banner;"; };
    world.get_latest = [this] {
      trace += "fetch;";
      return reply;
    };
    world.print_table = [this](const std::vector<GetLatestData>& records) {
      trace += "table;";
      printed = records;
    };
    world.err = &err;
    world.local_time = [] {
      std::tm t{};
      t.tm_year = 2026 - 1900;
      t.tm_mon = 0;
      t.tm_mday = 2;
      t.tm_hour = 3;
      t.tm_min = 4;
      t.tm_sec = 5;
      return t;
    };
    return world;
  }
};

GetLatestData Record(const char* name) {
  GetLatestData d;
  d.CurrencyCHName = name;
  return d;
}

TEST(RunKelvara, AuthorPrintsTheBannerAndFetchesNothing) {
  FakeWorld fake;
  EXPECT_EQ(RunKelvara(CommandLine{.author = true}, fake.World()), 0);
  EXPECT_EQ(fake.trace, "banner;");
  EXPECT_EQ(fake.err.str(), "");
}

TEST(RunKelvara, RecordsGoToTheReportInOrder) {
  struct Case {
    const char* name;
    std::vector<GetLatestData> records;
  };
  const Case cases[] = {
      {"empty list still prints the report", {}},
      {"order kept", {Record("美元"), Record("欧元"), Record("")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld fake;
    fake.reply = c.records;
    EXPECT_EQ(RunKelvara(CommandLine{}, fake.World()), 0);
    EXPECT_EQ(fake.trace, "fetch;table;");
    EXPECT_EQ(fake.printed, c.records);
    EXPECT_EQ(fake.err.str(), "");
  }
}

TEST(RunKelvara, FailedFetchIsOneLogLineAndExitStatusZero) {
  FakeWorld fake;
  fake.reply = Error{"resp code is -1, body is {\n}"};
  EXPECT_EQ(RunKelvara(CommandLine{}, fake.World()), 0);
  EXPECT_EQ(fake.trace, "fetch;");
  EXPECT_EQ(fake.err.str(),
            "2026/01/02 03:04:05 获取工商银行牌价错误：resp code is -1, body "
            "is {\n}\r\n");
}

}  // namespace
}  // namespace kelvara
