// Fuzzes a reply body through the program's road: decoded into the report,
// record by record, and, when it decodes with code 0, the report printed into
// a memory stream. Whatever the bank sends, the report is
// whole: a table framed by identical border lines, every content line framed
// by vertical glyphs, and the three note lines at the end. When no cell text
// holds ESC or a control character (other than tab and line feed, which the
// table expands and splits), every line of the table is as wide as the first.
// With such characters a cell's own width and its width inside a line may
// differ (a lone carriage return measures 1, an escape sequence may swallow
// the padding after it), so their lines are not compared. Each input runs
// under one of the width modes.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/rate_report.h"
#include "feed/rate_feed.h"
#include "feed/reply_decoder.h"
#include "fuzz/fuzz_check.h"
#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/width_mode.h"

namespace kelvara {
namespace {

constexpr std::string_view kNoteLines =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

bool MeasuresAlikeInContext(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
      return false;
    }
  }
  return true;
}

bool FieldsMeasureAlikeInContext(const GetLatestData& r) {
  for (const std::string* field :
       {&r.CurrencyCHName, &r.CurrencyENName, &r.ForeignBuy, &r.CashBuy,
        &r.ForeignSell, &r.CashSell, &r.PublishDate, &r.PublishTime}) {
    if (!MeasuresAlikeInContext(*field)) {
      return false;
    }
  }
  return true;
}

// The report as the decoder's sink, noting what the check needs of the rows
// it takes: how many, and whether every text measures alike in context.
class WatchedReport final : public RecordSink {
 public:
  explicit WatchedReport(std::ostream& out) : report(out) {}

  void StartData() override {
    rows = 0;
    alike = true;
    report.StartData();
  }
  GetLatestData& NextRecord() override {
    record_ = &report.NextRecord();
    return *record_;
  }
  std::optional<Error> EndRecord() override {
    ++rows;
    alike = alike && FieldsMeasureAlikeInContext(*record_);
    return report.EndRecord();
  }

  RateReport report;
  std::size_t rows = 0;
  bool alike = true;

 private:
  GetLatestData* record_ = nullptr;
};

bool IsBorderLine(std::string_view line) {
  if (line.size() < 2 || line.front() != '+' || line.back() != '+') {
    return false;
  }
  return line.find_first_not_of("+-") == std::string_view::npos;
}

void CheckReport(std::size_t rows, bool alike, std::string_view report) {
  FUZZ_CHECK(report.ends_with(kNoteLines));
  std::string_view table = report.substr(0, report.size() - kNoteLines.size());
  FUZZ_CHECK(table.ends_with('\n'));
  std::vector<std::string_view> lines;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    lines.push_back(table.substr(0, end));
    table.remove_prefix(end + 1);
  }
  // Top border, one header line, then (with rows) the separator, at least one
  // line per row and the bottom border.
  FUZZ_CHECK(lines.size() >= (rows == 0 ? 3 : rows + 4));
  if (rows == 0) {
    FUZZ_CHECK(lines.size() == 3);
  }
  FUZZ_CHECK(IsBorderLine(lines.front()));
  FUZZ_CHECK(lines.back() == lines.front());
  if (rows != 0) {
    FUZZ_CHECK(lines[2] == lines.front());
  }
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (rows != 0 && i == 2) {
      continue;
    }
    FUZZ_CHECK(lines[i].starts_with('|') && lines[i].ends_with('|'));
  }
  if (!alike) {
    return;
  }
  const std::size_t width = TextWidth(lines.front());
  for (const std::string_view line : lines) {
    FUZZ_CHECK(TextWidth(line) == width);
  }
}

}  // namespace
}  // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kelvara;
  // A fixed tab width, so no input depends on the working directory.
  static const ScopedTabColumnsForTesting tab_columns(8);
  // Each width mode that the environment can choose, picked by the input's
  // length.
  constexpr WidthMode kModes[] = {
      {.ambiguousWide = false, .narrowBoxDrawing = false},
      {.ambiguousWide = true, .narrowBoxDrawing = false},
      {.ambiguousWide = true, .narrowBoxDrawing = true},
  };
  const ScopedWidthModeForTesting mode(kModes[size % std::size(kModes)]);
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  WatchedReport watched(out);
  const Result<GetLatestBody> decoded = DecodeGetLatestBody(body, watched);
  if (!decoded.ok()) {
    FUZZ_CHECK(!decoded.error().text.empty());
    return 0;
  }
  if (decoded.value().Code != 0) {
    return 0;
  }
  watched.report.PrintTable();
  CheckReport(watched.rows, watched.alike, out.str());
  return 0;
}
