#include "app/rate_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "feed/reply_decoder.h"
#include "table/width_mode.h"

namespace kelvara {
namespace {

constexpr char kNotes[] =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

// The report of `records`, handed over as the decoder hands them.
std::string Report(const std::vector<GetLatestData>& records) {
  std::ostringstream out;
  RateReport report(out);
  report.StartData();
  for (const GetLatestData& record : records) {
    report.NextRecord() = record;
    EXPECT_FALSE(report.EndRecord());
  }
  report.PrintTable();
  return out.str();
}

GetLatestData Record(std::string ch, std::string en, std::string foreign_buy,
                     std::string foreign_sell, std::string cash_buy,
                     std::string cash_sell, std::string date,
                     std::string time) {
  GetLatestData r;
  r.CurrencyType = "ignored type";
  r.CurrencyCHName = std::move(ch);
  r.CurrencyENName = std::move(en);
  r.Reference = "ignored reference";
  r.ForeignBuy = std::move(foreign_buy);
  r.ForeignSell = std::move(foreign_sell);
  r.CashBuy = std::move(cash_buy);
  r.CashSell = std::move(cash_sell);
  r.PublishDate = std::move(date);
  r.PublishTime = std::move(time);
  return r;
}

TEST(RateReport, EmptyListDrawsTheHeaderAloneThenTheNotes) {
  EXPECT_EQ(
      Report({}),
      "+------+------+------------+------------+------------+------------+"
      "----------+\n"
      "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | "
      "发布时间 |\n"
      "+------+------+------------+------------+------------+------------+"
      "----------+\n" +
          std::string(kNotes));
}

TEST(RateReport, PutsBothBuyingRatesBeforeBothSellingRates) {
  // Every field distinct, so that any two columns swapped show.
  const std::string report =
      Report({Record("美元", "USD", "710.52", "713.52", "705.04", "714.20",
                     "2026-12-16", "10:30:00")});
  EXPECT_EQ(
      report,
      "+------+------+------------+------------+------------+------------+"
      "---------------------+\n"
      "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | "
      "     发布时间       |\n"
      "+------+------+------------+------------+------------+------------+"
      "---------------------+\n"
      "| 美元 | USD  | 710.52     | 705.04     | 713.52     | 714.20     | "
      "2026-12-16 10:30:00 |\n"
      "+------+------+------------+------------+------------+------------+"
      "---------------------+\n" +
          std::string(kNotes));
}

TEST(RateReport, KeepsEmptyRecordsDuplicatesAndSurroundingSpaces) {
  const GetLatestData spaced =
      Record("日元", "JPY", " 4.65", "4.68 ", "", "", "", "");
  const std::string report = Report({GetLatestData{}, spaced, spaced});
  EXPECT_EQ(
      report,
      "+------+------+------------+------------+------------+------------+"
      "----------+\n"
      "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | "
      "发布时间 |\n"
      "+------+------+------------+------------+------------+------------+"
      "----------+\n"
      "|      |      |            |            |            |            | "
      "         |\n"
      "| 日元 | JPY  |  4.65      |            | 4.68       |            | "
      "         |\n"
      "| 日元 | JPY  |  4.65      |            | 4.68       |            | "
      "         |\n"
      "+------+------+------------+------------+------------+------------+"
      "----------+\n" +
          std::string(kNotes));
}

TEST(RateReport, AmbiguousWidthCharactersFollowTheWidthMode) {
  // U+00B1 is one column, or two in East Asian mode; the borders follow it.
  const GetLatestData r = Record("±", "X", "1", "1", "1", "1", "d", "t");
  {
    ScopedWidthModeForTesting narrow(WidthMode{false, false});
    EXPECT_NE(Report({r}).find("| ±    | X    |"), std::string::npos);
  }
  {
    ScopedWidthModeForTesting wide(WidthMode{true, false});
    EXPECT_NE(Report({r}).find("| ±   | X    |"), std::string::npos);
  }
}

// Fed by the decoder, the report shows the records of the last data array: a
// later array replaces the rows of an earlier one, a null data keeps them, a
// null element is an empty row, and a record's fields left unset do not carry
// over from the record before.
TEST(RateReport, ShowsTheLastDataArrayTheDecoderHandsOver) {
  const std::string usd_json =
      R"({"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"7",)"
      R"("cashBuy":"6","foreignSell":"8","cashSell":"9",)"
      R"("publishDate":"2026-01-02","publishTime":"10:30:00"})";
  const GetLatestData usd =
      Record("美元", "USD", "7", "8", "6", "9", "2026-01-02", "10:30:00");
  GetLatestData eur;
  eur.CurrencyENName = "EUR";
  GetLatestData cash_buy;
  cash_buy.CashBuy = "1";
  struct Case {
    std::string body;
    std::vector<GetLatestData> want;
  };
  const Case cases[] = {
      {"null", {}},
      {R"({"data":[]})", {}},
      {R"({"data":[)" + usd_json + R"(,null,{"currencyENName":"EUR"},)" +
           usd_json + "]}",
       {usd, GetLatestData{}, eur, usd}},
      {R"({"data":[)" + usd_json + R"(],"data":[{"cashBuy":"1"}]})",
       {cash_buy}},
      {R"({"data":[)" + usd_json + R"(],"data":null,"code":0})", {usd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::ostringstream out;
    RateReport report(out);
    const Result<GetLatestBody> decoded = DecodeGetLatestBody(c.body, report);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    report.PrintTable();
    EXPECT_EQ(out.str(), Report(c.want));
  }
}

// A record that would take the table beyond the budget ends the decoding with
// an error that names the budget; the records before it were taken.
TEST(RateReport, RefusesARecordBeyondItsBudget) {
  std::string body = R"({"data":[)";
  for (int i = 0; i < 1000; ++i) {
    body += i == 0 ? "null" : ",null";
  }
  body += "]}";
  {
    std::ostringstream out;
    RateReport report(out);
    const Result<GetLatestBody> decoded = DecodeGetLatestBody(body, report);
    EXPECT_TRUE(decoded.ok());
  }
  std::ostringstream out;
  RateReport report(out, 2u << 20);
  const Result<GetLatestBody> decoded = DecodeGetLatestBody(
      R"({"data":[{"cashBuy":")" + std::string(1 << 20, 'x') + R"("}]})",
      report);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().text, "rate table larger than 2097152 bytes");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kelvara
