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
            if (std::optional<Error> refused =
                    records.EndRecord(ShownTextsOf(record))) {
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

// The report's layout is the report's own affair; here only the road: the
// records reach standard output, in the order received, and nothing is logged.
TEST(RunKelvara, AFetchThatSucceedsPrintsTheReport) {
  FakeRun fake;
  fake.reply =
      std::vector<GetLatestData>{Record("美元", "USD"), Record("欧元", "EUR")};
  EXPECT_EQ(fake.Run(CommandLine{}), 0);
  EXPECT_EQ(fake.fetches, 1);
  EXPECT_EQ(fake.err.str(), "");
  const std::string out = fake.out.str();
  const std::size_t usd = out.find("| 美元 | USD");
  const std::size_t eur = out.find("| 欧元 | EUR");
  ASSERT_NE(usd, std::string::npos) << out;
  ASSERT_NE(eur, std::string::npos) << out;
  EXPECT_LT(usd, eur);
}

TEST(RunKelvara, AnEmptyListStillPrintsTheReport) {
  FakeRun fake;
  EXPECT_EQ(fake.Run(CommandLine{}), 0);
  EXPECT_EQ(fake.fetches, 1);
  EXPECT_EQ(fake.err.str(), "");
  EXPECT_NE(fake.out.str().find("备注："), std::string::npos) << fake.out.str();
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
        GetLatestData& record = records.NextRecord();
        record.CurrencyENName = "USD";
        if (records.EndRecord(ShownTextsOf(record))) {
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

int clock_reads = 0;

std::tm CountedTime() {
  ++clock_reads;
  return FixedTime();
}

// A stream buffer that runs out of memory on its first write only.
class FailsOnceBuf : public std::stringbuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (!failed_) {
      failed_ = true;
      throw std::bad_alloc();
    }
    return std::stringbuf::xsputn(s, n);
  }

 private:
  bool failed_ = false;
};

// The log line that found no room is replaced by one that says so, stamped
// with the time already read: the clock is read once.
TEST(RunKelvara, ALogLineWithoutRoomIsToldOnceWithOneClockRead) {
  FailsOnceBuf err_buf;
  std::ostream err(&err_buf);
  err.exceptions(std::ios::badbit);  // lets the bad_alloc out of the stream
  std::ostringstream out;
  clock_reads = 0;
  const int status = RunKelvara(
      CommandLine{}, kBanner,
      [](RecordSink&) -> std::optional<Error> { return Error{"boom"}; },
      CountedTime, out, err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(clock_reads, 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err_buf.str(),
            "2026/01/02 03:04:05 获取工商银行牌价错误：out of memory\r\n");
}

}  // namespace
}  // namespace kelvara
