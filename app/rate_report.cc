#include "app/rate_report.h"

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

void PrintTable(const std::vector<GetLatestData>& records, std::ostream& out) {
  TextTable table(out);
  // The header is prepared here, under the header rules, before the report's
  // own row settings take effect; the table's section rules are fixed to the
  // report's values.
  table.SetHeaderTexts(kReportHeader);
  std::string published;
  for (const GetLatestData& r : records) {
    published.assign(r.PublishDate).append(" ").append(r.PublishTime);
    table.AddRowTexts({r.CurrencyCHName, r.CurrencyENName, r.ForeignBuy,
                       r.CashBuy, r.ForeignSell, r.CashSell, published});
  }
  DrawTable(table);
  out.write(kNoteLines.data(), static_cast<std::streamsize>(kNoteLines.size()));
}

}  // namespace kelvara
