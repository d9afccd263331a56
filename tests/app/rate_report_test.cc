#include "app/rate_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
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
    EXPECT_FALSE(report.EndRecord(ShownTextsOf(record)));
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << path;
  return text.str();
}

// A reply body of `records`, each a JSON object or null, as the bank sends it.
std::string Reply(const std::vector<std::string>& records) {
  std::string body = R"({"code":0,"message":"success","data":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    body += (i == 0 ? "" : ",") + records[i];
  }
  return body + "]}";
}

// The US dollar record of the golden files, with `fields` (JSON members, each
// with a leading comma) replacing its own.
std::string Usd(const std::string& fields = "") {
  return R"({"currencyType":"1","currencyCHName":"美元","currencyENName":"USD",)"
         R"("reference":"USD/CNY","foreignBuy":"710.52","foreignSell":"713.52",)"
         R"("cashBuy":"705.04","cashSell":"713.52","publishDate":"2026-12-16",)"
         R"("publishTime":"10:30:00")" +
         fields + "}";
}

// The report's whole layout, byte for byte, over the golden files that the
// end-to-end run compares too: a reply body, decoded into the report and
// printed, against its golden file.
TEST(RateReport, PrintsEachReplyAsItsGoldenFile) {
  const std::string dir = std::string(KELVARA_TESTDATA_DIR) + "/e2e/";
  struct Case {
    const char* golden;
    std::string body;
    bool ambiguous_wide;
  };
  const Case cases[] = {
      {"report30.txt", ReadFile(dir + "reply-30.json"), false},
      {"empty_list.txt", Reply({}), false},
      {"null_element.txt", Reply({"null", Usd()}), false},
      {"identical_records.txt", Reply({Usd(), Usd()}), false},
      {"rates_with_spaces.txt",
       Reply({Usd(R"(,"foreignBuy":" 710.52","cashSell":"713.52 ")")}), false},
      {"multiline_text.txt",
       Reply({Usd(R"(,"currencyCHName":"美元\n现钞")"),
              Usd(R"(,"currencyENName":"USD\n")")}),
       false},
      // U+00B1 and U+00D7 are East Asian Ambiguous: the one reply whose layout
      // follows the width mode.
      {"ambiguous_width.off.txt", Reply({Usd(R"(,"currencyENName":"±USD×")")}),
       false},
      {"ambiguous_width.on.txt", Reply({Usd(R"(,"currencyENName":"±USD×")")}),
       true},
  };
  for (const Case& c : cases) {
    // Held, as the program holds it, the body is lent to the table, which
    // keeps most cells as where they lie there; the layout is the same.
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(c.golden) + (held ? ", body held" : ""));
      ScopedWidthModeForTesting mode(WidthMode{c.ambiguous_wide, false});
      std::ostringstream out;
      RateReport report(out);
      const Result<GetLatestBody> decoded =
          held ? DecodeGetLatestBody(
                     std::make_shared<const std::string>(c.body), report)
               : DecodeGetLatestBody(c.body, report);
      ASSERT_TRUE(decoded.ok()) << decoded.error().text;
      report.PrintTable();
      EXPECT_EQ(out.str(), ReadFile(dir + c.golden));
    }
  }
}

// Controls that JSON lets stand as they are (DEL, and C1 controls as UTF-8)
// are filtered out of the cells that lie in a held body too, the joined date
// and time included; the body itself stays as it came.
TEST(RateReport, FiltersCellsThatLieInTheBody) {
  const std::string dir = std::string(KELVARA_TESTDATA_DIR) + "/e2e/";
  const std::string reply =
      Reply({Usd(",\"currencyENName\":\"US\x7f\xc2\x9b"
                 "D\","
                 "\"publishTime\":\"10:30:00\x7f\""),
             Usd(",\"publishDate\":\"2026-12-16\xc2\x85\"")});
  const auto body = std::make_shared<const std::string>(reply);
  std::ostringstream out;
  RateReport report(out);
  const Result<GetLatestBody> decoded = DecodeGetLatestBody(body, report);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  report.PrintTable();
  EXPECT_EQ(out.str(), ReadFile(dir + "identical_records.txt"));
  EXPECT_EQ(*body, reply);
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
      {R"({"data":[],"data":[],"data":[)" + usd_json + R"(],"data":[]})", {}},
      {R"({"data":[],"data":[)" + usd_json + R"(],"data":[],"data":[)" +
           usd_json + "]}",
       {usd}},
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

// A data array started again lends the table the body held then, and lets go
// of the one it held: one that holds nothing lets the body go, for an error
// reply's text to be all that holds it.
TEST(RateReport, StartingTheDataAgainLendsTheBodyHeldThen) {
  std::ostringstream out;
  RateReport report(out);
  const auto body =
      std::make_shared<const std::string>(R"({"data":[],"data":[]})");
  ASSERT_TRUE(DecodeGetLatestBody(body, report).ok());
  EXPECT_GT(body.use_count(), 1);
  report.HoldBody(nullptr);
  EXPECT_GT(body.use_count(), 1);  // the table still lends it
  report.StartData();
  EXPECT_EQ(body.use_count(), 1);
  report.PrintTable();
  EXPECT_EQ(out.str(), Report({}));
}

// A record that would take the table beyond the budget ends the decoding with
// an error that names the budget, whether its text passes the room while it is
// decoded, or its row passes the budget when it ends; the records before it
// were taken, and nothing is written.
TEST(RateReport, RefusesARecordBeyondItsBudget) {
  const GetLatestData usd =
      Record("美元", "USD", "7", "8", "6", "9", "2026-01-02", "10:30:00");
  const std::string usd_json =
      R"({"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"7",)"
      R"("cashBuy":"6","foreignSell":"8","cashSell":"9",)"
      R"("publishDate":"2026-01-02","publishTime":"10:30:00"})";
  struct Case {
    const char* name;
    std::string refused;  // the third record
  };
  const Case cases[] = {
      {"text beyond the room",
       R"({"cashBuy":")" + std::string(1 << 20, 'x') + R"("})"},
      {"invalid bytes, each three bytes once replaced",
       R"({"cashBuy":")" + std::string(400 << 10, '\xff') + R"("})"},
      {"line feeds, costly once split", R"({"cashBuy":")" +
                                            [] {
                                              std::string feeds;
                                              for (int i = 0; i < 100'000;
                                                   ++i) {
                                                feeds += "a\\n";
                                              }
                                              return feeds;
                                            }() +
                                            R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    RateReport report(out, 3u << 20);
    std::string body = R"({"data":[)";
    body.append(usd_json).append(",").append(usd_json).append(",");
    body.append(c.refused).append("]}");
    const Result<GetLatestBody> decoded = DecodeGetLatestBody(body, report);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().text, "rate table larger than 3145728 bytes");
    EXPECT_EQ(out.str(), "");
    report.PrintTable();
    EXPECT_EQ(out.str(), Report({usd, usd}));
  }
  // Within the default budget, many records are no trouble.
  std::string body = R"({"data":[)";
  for (int i = 0; i < 1000; ++i) {
    body += i == 0 ? "null" : ",null";
  }
  body += "]}";
  std::ostringstream out;
  RateReport report(out);
  EXPECT_TRUE(DecodeGetLatestBody(body, report).ok());
}

// The drawn table is bounded too: one wide cell pads every row after it, so a
// table may draw far more than the reply held. The record after which the
// table would draw past the bound is refused; the oracle for the bound is what
// the report really prints.
TEST(RateReport, RefusesARecordAfterWhichTheTableWouldDrawBeyondItsBound) {
  const std::string wide(1000, 'w');
  GetLatestData wide_record;
  wide_record.CashBuy = wide;
  std::vector<GetLatestData> records = {wide_record};
  std::string body = R"({"data":[{"cashBuy":")" + wide + R"("})";
  for (int i = 0; i < 50; ++i) {
    records.emplace_back();
    body += ",null";
  }
  body += "]}";
  const std::string note_lines = kNotes;
  // The table of all records but the last, and with the last.
  records.pop_back();
  const std::uint64_t fits = Report(records).size() - note_lines.size();
  records.emplace_back();
  const std::uint64_t whole = Report(records).size() - note_lines.size();
  ASSERT_GT(whole, 50 * wide.size());
  {
    std::ostringstream out;
    RateReport report(out, kReportBudget, whole);
    ASSERT_TRUE(DecodeGetLatestBody(body, report).ok());
    report.PrintTable();
    EXPECT_EQ(out.str().size(), whole + note_lines.size());
  }
  std::ostringstream out;
  RateReport report(out, kReportBudget, whole - 1);
  const Result<GetLatestBody> decoded = DecodeGetLatestBody(body, report);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().text, "rate table drawn larger than " +
                                      std::to_string(whole - 1) + " bytes");
  EXPECT_EQ(out.str(), "");
  report.PrintTable();  // what was taken: every record but the last
  EXPECT_EQ(out.str().size(), fits + note_lines.size());
}

}  // namespace
}  // namespace kelvara
