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

RateReport::RateReport(std::ostream& out) { StartTable(out); }

RateReport::~RateReport() = default;
RateReport::RateReport(RateReport&&) noexcept = default;
RateReport& RateReport::operator=(RateReport&&) noexcept = default;

void RateReport::StartData() { StartTable(table_->out()); }

void RateReport::StartTable(std::ostream& out) {
  // The header is prepared here, under the header rules. The table's other
  // settings are its one fixed style, which is the report's.
  table_ = std::make_unique<TextTable>(out);
  table_->SetHeaderTexts(kReportHeader);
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

void RateReport::EndRecord() {
  // The texts go into the table's own storage, their one copy on the way.
  const GetLatestData& r = record_;
  published_.assign(r.PublishDate).append(" ").append(r.PublishTime);
  table_->AddRowTexts({r.CurrencyCHName, r.CurrencyENName, r.ForeignBuy,
                       r.CashBuy, r.ForeignSell, r.CashSell, published_});
}

void RateReport::PrintTable() const {
  DrawTable(*table_);
  table_->out().write(kNoteLines.data(),
                      static_cast<std::streamsize>(kNoteLines.size()));
}

}  // namespace kelvara
