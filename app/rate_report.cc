#include "app/rate_report.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "table/draw_table.h"
#include "table/text_table.h"

namespace kelvara {
namespace {

// Column order interleaves the record: both buying rates come before both
// selling rates.
constexpr std::string_view kReportHeader[] = {
    "币种",       "缩写",       "现汇买入价", "现钞买入价",
    "现汇卖出价", "现钞卖出价", "发布时间",
};

constexpr std::string_view kNoteLines =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

}  // namespace

RateReport::RateReport(std::ostream& out, std::uint64_t budget)
    : out_(&out), budget_(budget) {
  StartTable();
}

RateReport::~RateReport() = default;
RateReport::RateReport(RateReport&&) noexcept = default;
RateReport& RateReport::operator=(RateReport&&) noexcept = default;

void RateReport::StartData(const std::function<std::size_t()>& /*count*/) {
  // Rows are packed as they come, so their number is of no use beforehand.
  StartTable();
}

void RateReport::StartTable() {
  // The header is prepared here, under the header rules, before the report's
  // own row settings take effect; the table's section rules are fixed to the
  // report's values.
  table_ = std::make_unique<TextTable>(*out_);
  table_->SetHeaderTexts(kReportHeader);
}

std::array<std::string_view, 7> RateReport::RowTexts(const GetLatestData& r) {
  published_.assign(r.PublishDate).append(" ").append(r.PublishTime);
  return {r.CurrencyCHName, r.CurrencyENName, r.ForeignBuy, r.CashBuy,
          r.ForeignSell,    r.CashSell,       published_};
}

void RateReport::Add(const GetLatestData& r) {
  // The texts go into the table's own storage, their one copy on the way.
  table_->AddRowTexts(RowTexts(r));
}

GetLatestData& RateReport::NextRecord() {
  // Cleared field by field, so that each keeps its buffer for the next record.
  for (std::string* field :
       {&record_.CurrencyType, &record_.CurrencyCHName, &record_.CurrencyENName,
        &record_.Reference, &record_.ForeignBuy, &record_.ForeignSell,
        &record_.CashBuy, &record_.CashSell, &record_.PublishDate,
        &record_.PublishTime}) {
    field->clear();
  }
  return record_;
}

std::optional<Error> RateReport::EndRecord() {
  // The seventh cell joins two texts, which alone may be beyond the budget:
  // then they are not even joined.
  const std::uint64_t published =
      std::uint64_t{record_.PublishDate.size()} + record_.PublishTime.size();
  if (published > budget_ ||
      !table_->AddRowTextsWithin(RowTexts(record_), budget_)) {
    return Error{"rate table larger than " + std::to_string(budget_) +
                 " bytes"};
  }
  return std::nullopt;
}

void RateReport::Print() const {
  DrawTable(*table_);
  out_->write(kNoteLines.data(),
              static_cast<std::streamsize>(kNoteLines.size()));
}

void PrintTable(const std::vector<GetLatestData>& records, std::ostream& out) {
  RateReport report(out);
  for (const GetLatestData& r : records) {
    report.Add(r);
  }
  report.Print();
}

}  // namespace kelvara
