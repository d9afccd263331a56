#include "app/rate_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "table/draw_table.h"
#include "table/terminal_controls.h"
#include "table/text_table.h"

namespace kelvara {
namespace {

// Column order interleaves the record: both buying rates come before both
// selling rates.
constexpr std::string_view kReportHeader[] = {
    "币种",       "缩写",       "现汇买入价", "现钞买入价",
    "现汇卖出价", "现钞卖出价", "发布时间",
};

Error TableTooLarge(std::uint64_t budget) {
  return Error{"rate table larger than " + std::to_string(budget) + " bytes"};
}

Error TableDrawnTooLarge(std::uint64_t bound) {
  return Error{"rate table drawn larger than " + std::to_string(bound) +
               " bytes"};
}

// The columns that each show one field as it is, in the header's order; the
// seventh joins the date and the time, a space between them.
constexpr std::array<ShownField, 6> kFieldColumns = {{
    {&GetLatestData::CurrencyCHName, &ShownTexts::CurrencyCHName},
    {&GetLatestData::CurrencyENName, &ShownTexts::CurrencyENName},
    {&GetLatestData::ForeignBuy, &ShownTexts::ForeignBuy},
    {&GetLatestData::CashBuy, &ShownTexts::CashBuy},
    {&GetLatestData::ForeignSell, &ShownTexts::ForeignSell},
    {&GetLatestData::CashSell, &ShownTexts::CashSell},
}};
constexpr std::string_view kDateTimeJoiner = " ";
static_assert(std::size(kReportHeader) == kFieldColumns.size() + 1);
static_assert(
    [] {
      for (const ShownField& shown : kShownFields) {
        const auto columns = std::count_if(
            kFieldColumns.begin(), kFieldColumns.end(),
            [&](const ShownField& c) { return c.shown == shown.shown; });
        const bool joined = shown.shown == &ShownTexts::PublishDate ||
                            shown.shown == &ShownTexts::PublishTime;
        if (columns != (joined ? 0 : 1)) {
          return false;
        }
      }
      return true;
    }(),
    "the report's columns must show each field the decoder builds once");

// A decoded text buffer beyond the small size is given back when its record
// ends, so that the capacity kept for the next record stays small and outside
// the budget, as the decoder charges it.
void ClearKeepingSmallBuffer(std::string& text) {
  if (text.capacity() > kSmallTextBuffer) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

// A shown text that must be filtered, filtered in `field`, which holds the
// text unless it lies in the body, and is given it then.
std::string_view Filtered(std::string& field, const ShownText& shown) {
  if (shown.in_body) {
    field.assign(shown.text);
  }
  RemoveTerminalControls(field, KeptEscapes::kColourAndLinks);
  return field;
}

// A text that the row may keep as it lies: in the body, or empty.
bool NeedsNoCopy(const ShownText& shown) {
  return shown.in_body || shown.text.empty();
}

}  // namespace

RateReport::RateReport(std::ostream& out, std::uint64_t budget,
                       std::uint64_t drawn_bound)
    : budget_(budget), drawn_bound_(drawn_bound) {
  StartTable(out);
}

RateReport::~RateReport() = default;
RateReport::RateReport(RateReport&&) noexcept = default;
RateReport& RateReport::operator=(RateReport&&) noexcept = default;

void RateReport::HoldBody(const std::shared_ptr<const std::string>& body) {
  body_ = body;
}

void RateReport::StartData() {
  // The table that lends the body held now lets its rows go and keeps its
  // measured header: a data array started again costs a constant, not a new
  // table. One that lends another body (or none, when the body is let go)
  // goes with it.
  if (table_body_ == body_.get()) {
    table_->ClearRows();
    return;
  }
  StartTable(table_->out());
}

void RateReport::StartTable(std::ostream& out) {
  // The old table, which may hold the body, goes first. The header is
  // prepared here, under the header rules. The table's other settings are its
  // one fixed style, which is the report's.
  table_.reset();
  table_ = std::make_unique<TextTable>(out);
  table_->SetHeaderTexts(kReportHeader);
  if (body_ != nullptr) {
    table_->LendText(body_);
  }
  table_body_ = body_.get();
}

GetLatestData& RateReport::NextRecord() {
  // Cleared field by field, so that each keeps a small buffer for the next
  // record.
  for (std::string* field :
       {&record_.CurrencyType, &record_.CurrencyCHName, &record_.CurrencyENName,
        &record_.Reference, &record_.ForeignBuy, &record_.ForeignSell,
        &record_.CashBuy, &record_.CashSell, &record_.PublishDate,
        &record_.PublishTime, &published_}) {
    ClearKeepingSmallBuffer(*field);
  }
  return record_;
}

std::uint64_t RateReport::RecordRoom() const {
  const std::uint64_t used = table_->Footprint();
  return used < budget_ ? (budget_ - used) / 2 : 0;
}

Error RateReport::RecordTooLarge() const { return TableTooLarge(budget_); }

std::optional<Error> RateReport::EndRecord(const ShownTexts& shown) {
  const ShownText& date = shown.PublishDate;
  const ShownText& time = shown.PublishTime;
  // What the row copies: the seventh cell, which joins two texts, and each
  // text that lies in the body and is to be filtered. A text that views its
  // field was charged as the decoder built it; a copy from the body is charged
  // here, before it is made, against the same room.
  std::uint64_t copied = std::uint64_t{date.text.size()} +
                         kDateTimeJoiner.size() + time.text.size();
  // Whether each field column's text is to be filtered: kept apart from the
  // texts, which are read where they are, not copied beside it.
  std::array<bool, kFieldColumns.size()> filtered;
  for (std::size_t i = 0; i < kFieldColumns.size(); ++i) {
    const ShownText& text = shown.*kFieldColumns[i].shown;
    filtered[i] = MayHoldTerminalControls(text.text);
    if (filtered[i] && text.in_body) {
      copied += text.text.size();
    }
  }
  if (copied > RecordRoom()) {
    return TableTooLarge(budget_);
  }
  // Each cell is made in its place in the row, not made empty first and then
  // copied over: a row is seven cells of three texts each.
  const auto field_cell = [&](std::size_t i) {
    const ShownText& text = shown.*kFieldColumns[i].shown;
    return filtered[i]
               ? RowCell(Filtered(record_.*kFieldColumns[i].field, text))
               : RowCell(text.text);
  };
  static_assert(kFieldColumns.size() == 6, "one cell below for each column");
  const std::array<RowCell, kFieldColumns.size() + 1> row = {
      field_cell(0),
      field_cell(1),
      field_cell(2),
      field_cell(3),
      field_cell(4),
      field_cell(5),
      PublishedCell(date, time),
  };
  return AddRow(row);
}

RowCell RateReport::PublishedCell(const ShownText& date,
                                  const ShownText& time) {
  // Two texts that hold no control join none with a space: the joined cell is
  // filtered only when a part holds one. Parts that lie in the body are handed
  // to the table as they lie, which keeps them there or joins them itself.
  const bool filtered =
      MayHoldTerminalControls(date.text) || MayHoldTerminalControls(time.text);
  if (!filtered && NeedsNoCopy(date) && NeedsNoCopy(time)) {
    return RowCell::Joined(date.text, kDateTimeJoiner, time.text);
  }
  // Parts in their fields, or a join to filter, are joined here, and the parts
  // let go before the row is stored, so that the record and its row together
  // stay within twice the record's room.
  published_.assign(date.text).append(kDateTimeJoiner).append(time.text);
  ClearKeepingSmallBuffer(record_.PublishDate);
  ClearKeepingSmallBuffer(record_.PublishTime);
  if (filtered) {
    RemoveTerminalControls(published_, KeptEscapes::kColourAndLinks);
  }
  return RowCell(published_);
}

std::optional<Error> RateReport::AddRow(std::span<const RowCell> row) {
  // A row that would take the table past either bound is not stored: the
  // rows before it stay as they were.
  switch (table_->AddRowCellsWithin(row, budget_, drawn_bound_)) {
    case TextTable::RowAdded::kStored:
      break;
    case TextTable::RowAdded::kBeyondFootprint:
      return TableTooLarge(budget_);
    case TextTable::RowAdded::kBeyondDrawnSize:
      return TableDrawnTooLarge(drawn_bound_);
  }
  return std::nullopt;
}

void RateReport::PrintTable(
    const std::function<void()>& before_first_byte) const {
  DrawTable(*table_, before_first_byte);
  table_->out().write(kReportNoteLines.data(),
                      static_cast<std::streamsize>(kReportNoteLines.size()));
}

}  // namespace kelvara
