#include "table/text_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/title_format.h"

namespace kelvara {
namespace {

// `text` with every tab replaced by as many spaces as the tab width. The tab
// width is asked for only when a tab is there: working it out reads the file
// system.
std::string ExpandTabs(std::string_view text) {
  std::string result;
  if (text.find('\t') == std::string_view::npos) {
    result.assign(text);
    return result;
  }
  const auto tab = static_cast<std::size_t>(TabColumns());
  result.reserve(text.size() + tab);
  for (const char c : text) {
    if (c == '\t') {
      result.append(tab, ' ');
    } else {
      result.push_back(c);
    }
  }
  return result;
}

// What a table takes whatever its rows: the room the row store may leave
// unused, and for the header and the bookkeeping of drawing 64 KiB.
constexpr std::uint64_t kFixedFootprint =
    RowStore::kMaxBlockRoom + (std::uint64_t{64} << 10);

// The most bytes the buffer of a row's joins keeps from row to row.
constexpr std::size_t kKeptJoinBytes = 256;

}  // namespace

std::size_t PreparedTable::RowCount() const {
  return rows_ == nullptr ? 0 : rows_->RowCount();
}

CellGrid PreparedTable::Row(std::size_t row) const { return rows_->Row(row); }

TextTable::TextTable(std::ostream& out)
    : out_(out), budget_(kFixedFootprint), header_budget_(kFixedFootprint) {}

TextTable::~TextTable() = default;

void TextTable::SetHeaderTexts(std::span<const std::string_view> texts) {
  std::vector<std::string> prepared;
  prepared.reserve(texts.size());
  for (const std::string_view text : texts) {
    prepared.push_back(FormatTitle(ExpandTabs(TrimWhiteSpace(text))));
  }
  header_.Clear();
  header_cell_count_ = texts.size();
  RowMeasure measure;
  measure.Clear(0, texts.size());
  header_line_count_ = AppendCellLines(prepared, header_, measure);
  header_leaves_state_ = measure.leaves_state;
  budget_.SetHeader(measure);
  header_budget_ = TableBudget(kFixedFootprint);
  header_budget_.SetHeader(measure);
}

void TextTable::ClearRows() {
  // A table without rows holds the header's budget already: a row that was
  // refused left it as it was.
  if (rows_.RowCount() == 0) {
    return;
  }
  rows_.Clear();
  if (budget_.widest().size() == header_budget_.widest().size()) {
    budget_ = header_budget_;  // into the buffers it has, of the same size
  } else {
    // A copy made to measure, so that the buffers of the rows' further
    // columns go with them.
    budget_ = TableBudget(header_budget_);
  }
}

void TextTable::SetHeaderTexts(std::initializer_list<std::string_view> texts) {
  SetHeaderTexts(
      std::span<const std::string_view>(texts.begin(), texts.size()));
}

void TextTable::LendText(std::shared_ptr<const std::string> text) {
  lent_ = std::move(text);
  rows_.Lend(lent_ == nullptr ? std::string_view() : std::string_view(*lent_));
}

void TextTable::AddRowTexts(std::span<const std::string_view> texts) {
  const RowAdded added =
      AddRowTextsWithin(texts, std::numeric_limits<std::uint64_t>::max(),
                        std::numeric_limits<std::uint64_t>::max());
  (void)added;  // always stored: no bound to pass
}

void TextTable::AddRowTexts(std::initializer_list<std::string_view> texts) {
  AddRowTexts(std::span<const std::string_view>(texts.begin(), texts.size()));
}

TextTable::RowAdded TextTable::AddRowTextsWithin(
    std::span<const std::string_view> texts, std::uint64_t limit,
    std::uint64_t drawn_limit) {
  text_cells_.assign(texts.begin(), texts.end());
  return AddRowCellsWithin(text_cells_, limit, drawn_limit);
}

bool TextTable::InLent(std::string_view text) const {
  if (text.empty()) {
    return true;
  }
  if (lent_ == nullptr) {
    return false;
  }
  // Compared as addresses: `text` may lie in any other object.
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const auto lent = reinterpret_cast<std::uintptr_t>(lent_->data());
  return start >= lent && start - lent <= lent_->size() &&
         text.size() <= lent_->size() - (start - lent);
}

bool TextTable::TakeCells(std::span<const RowCell> cells) {
  // The joins lie side by side in one buffer, sized first, which the texts
  // that view them borrow until the row is stored.
  std::size_t join_bytes = 0;
  for (const RowCell& cell : cells) {
    join_bytes += cell.JoinSize();
  }
  if (join_bytes > join_room_) {
    joins_ = std::make_unique<char[]>(join_bytes);
    join_room_ = join_bytes;
  }
  cell_texts_.resize(cells.size());
  cell_pieces_.resize(cells.size());
  row_measure_.Clear(1, cells.size());
  // Written through pointers held here, which the measuring calls in between
  // would otherwise make the compiler load again for every cell.
  std::string_view* const texts = cell_texts_.data();
  std::span<const std::string_view>* const pieces = cell_pieces_.data();
  char* end = joins_.get();
  bool plain = true;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::span<const std::string_view, 3> parts = cells[i].parts();
    std::string_view text = parts[0];
    std::span<const std::string_view> kept_pieces;
    if (cells[i].joined()) {
      char* const start = end;
      for (const std::string_view part : parts) {
        end = std::copy(part.begin(), part.end(), end);
      }
      text = std::string_view(start, static_cast<std::size_t>(end - start));
      if (InLent(parts[0]) && InLent(parts[2])) {
        kept_pieces = parts;
      }
    }
    texts[i] = text;
    pieces[i] = kept_pieces;
    // Once a text holds a tab or a line feed, the row is measured as it is
    // prepared, not here.
    if (plain) {
      bool holds_esc = false;
      const std::size_t width = CellLineWidth(text, &holds_esc);
      plain = width != kHoldsTabOrLineFeed;
      if (plain) {
        row_measure_.CountCell(i, text, width);
        row_measure_.CountCellEnd(text, holds_esc);
      }
    }
  }
  return plain;
}

TextTable::RowAdded TextTable::AddRowCellsWithin(std::span<const RowCell> cells,
                                                 std::uint64_t limit,
                                                 std::uint64_t drawn_limit) {
  const bool plain = TakeCells(cells);
  ChargeRow(cell_texts_, plain, row_measure_.leaves_state, row_charge_);
  const RowAdded added = plain
                             ? AddPackedRow(limit, drawn_limit)
                             : AddPreparedRow(cell_texts_, limit, drawn_limit);
  // A join beyond a few dates and times goes with its row: the buffer kept
  // between rows stays small, outside the footprint.
  if (join_room_ > kKeptJoinBytes) {
    joins_.reset();
    join_room_ = 0;
  }
  return added;
}

TextTable::RowAdded TextTable::AddPackedRow(std::uint64_t limit,
                                            std::uint64_t drawn_limit) {
  // A row of one line measures each cell into its column's widest, and is
  // packed as it is sized, then kept when it fits both bounds.
  RowAdded added = RowAdded::kStored;
  const RowStore::PackedRow row{cell_texts_, row_measure_.widest, cell_pieces_,
                                row_measure_.leaves_state};
  const bool stored = rows_.AddPackedIf(row, [&](std::uint64_t cost) {
    row_charge_.bytes = cost;
    added = !budget_.Fits(row_charge_, limit) ? RowAdded::kBeyondFootprint
            : budget_.DrawnSize(&row_measure_) > drawn_limit
                ? RowAdded::kBeyondDrawnSize
                : RowAdded::kStored;
    return added == RowAdded::kStored;
  });
  if (stored) {
    budget_.AddRow(row_measure_, row_charge_);
  }
  return added;
}

TextTable::RowAdded TextTable::AddPreparedRow(
    std::span<const std::string_view> texts, std::uint64_t limit,
    std::uint64_t drawn_limit) {
  row_charge_.bytes = RowStore::PreparedCost(
      texts.size(), row_charge_.expanded_bytes, row_charge_.line_count);
  if (!budget_.Fits(row_charge_, limit)) {
    return RowAdded::kBeyondFootprint;
  }
  std::vector<std::string> expanded;
  expanded.reserve(texts.size());
  for (const std::string_view text : texts) {
    expanded.push_back(ExpandTabs(text));
  }
  row_measure_.Clear(0, texts.size());
  rows_.Prepare(expanded, row_measure_);
  if (budget_.DrawnSize(&row_measure_) > drawn_limit) {
    rows_.DropPrepared();
    return RowAdded::kBeyondDrawnSize;
  }
  rows_.AddPrepared(texts.size(), row_measure_.line_count);
  budget_.AddRow(row_measure_, row_charge_);
  return RowAdded::kStored;
}

PreparedTable TextTable::PrepareTable() const {
  PreparedTable table;
  table.rows_ = &rows_;
  table.header = CellGrid::Listed(header_, 0, header_line_count_,
                                  header_cell_count_, header_leaves_state_);
  const std::size_t padding = TextWidth(PreparedTable::kLeftPadding) +
                              TextWidth(PreparedTable::kRightPadding);
  const std::vector<std::size_t>& widest = budget_.widest();
  table.column_count = widest.size();
  table.column_widths.reserve(widest.size());
  for (const std::size_t width : widest) {
    // Every column holds at least one cell, so every width counts both
    // paddings.
    table.column_widths.push_back(std::max<std::size_t>(width + padding, 1));
  }
  return table;
}

}  // namespace kelvara
