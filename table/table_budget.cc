#include "table/table_budget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "table/cell_state.h"
#include "table/tab_columns.h"

namespace kelvara {
namespace {

// The most bytes the lines built to draw a table take, whose columns' cells
// are at most `column_bytes` bytes together: a field is at most its column's
// width and its text's bytes, and widths never exceed bytes. Counted three
// times: the border with the buffer that joins a cell stored as pieces to
// draw it (the border takes at most half of its count, the one cell no more
// than the other), the content line, and its growth. When a cell line may
// leave something in force, each field of the content line may also hold the
// sequences that end it, counted twice.
std::uint64_t LineBytes(std::uint64_t column_bytes, std::size_t columns,
                        bool leaves_state) {
  return 3 * (2 * column_bytes + 4 * columns + 2) +
         (leaves_state ? 2 * kLongestClosingSequences * columns : 0);
}

}  // namespace

void RowMeasure::Clear(std::size_t drawn, std::size_t columns) {
  widest.assign(columns, 0);
  line_count = 1;
  drawn_lines = drawn;
  bytes = 0;
  widths = 0;
  leaves_state = false;
}

void RowMeasure::CountClosingSequences(std::string_view text) {
  const std::size_t closing = ClosingSequences(text).size();
  bytes += closing;
  leaves_state = leaves_state || closing != 0;
}

void ChargeRow(std::span<const std::string_view> texts, bool plain,
               bool leaves_state, RowCharge& charge) {
  charge.bytes = 0;
  charge.cell_bytes.resize(texts.size());
  charge.expanded_bytes = 0;
  charge.line_count = 1;
  charge.may_leave_state = plain && leaves_state;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::uint64_t bytes = texts[i].size();
    if (!plain) {
      std::uint64_t tabs = 0;
      std::uint64_t feeds = 0;
      for (const char c : texts[i]) {
        tabs += c == '\t' ? 1 : 0;
        feeds += c == '\n' ? 1 : 0;
        charge.may_leave_state = charge.may_leave_state || c == '\x1b';
      }
      bytes += tabs * (kMaxTabColumns - 1);
      charge.line_count = std::max(charge.line_count, feeds + 1);
    }
    charge.cell_bytes[i] = bytes;
    charge.expanded_bytes += bytes;
  }
}

void TableBudget::SetHeader(const RowMeasure& header) {
  header_widest_ = header.widest;
  header_lines_ = header.line_count;
  header_bytes_ = header.bytes;
  header_widths_ = header.widths;
  header_leaves_state_ = header.leaves_state;
  // The widest of each column, afresh: the earlier header no longer counts.
  widest_.assign(std::max(header_widest_.size(), row_widest_.size()), 0);
  widest_total_ = 0;
  for (std::size_t c = 0; c < widest_.size(); ++c) {
    widest_[c] = std::max(c < header_widest_.size() ? header_widest_[c] : 0,
                          c < row_widest_.size() ? row_widest_[c] : 0);
    widest_total_ += widest_[c];
  }
}

bool TableBudget::Fits(const RowCharge& charge, std::uint64_t limit) const {
  std::uint64_t total = column_bytes_total_;
  for (std::size_t i = 0; i < charge.cell_bytes.size(); ++i) {
    const std::uint64_t before =
        i < column_bytes_.size() ? column_bytes_[i] : 0;
    total += std::max(before, charge.cell_bytes[i]) - before;
  }
  const std::size_t columns =
      std::max(column_bytes_.size(), charge.cell_bytes.size());
  return charge.bytes <= limit &&
         fixed_bytes_ + rows_bytes_ +
                 LineBytes(total, columns,
                           header_leaves_state_ || rows_leave_state_ ||
                               charge.may_leave_state) <=
             limit - charge.bytes;
}

void TableBudget::AddRow(const RowMeasure& row, const RowCharge& charge) {
  ++row_count_;
  // The row's columns widen the table's, grown once to hold them.
  const std::size_t cells = row.widest.size();
  if (widest_.size() < cells) {
    widest_.resize(cells, 0);
  }
  if (row_widest_.size() < cells) {
    row_widest_.resize(cells, 0);
  }
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t width = row.widest[i];
    row_widest_[i] = std::max(row_widest_[i], width);
    if (width > widest_[i]) {
      widest_total_ += width - widest_[i];
      widest_[i] = width;
    }
  }
  row_lines_ += row.drawn_lines;
  row_bytes_ += row.bytes;
  row_widths_ += row.widths;

  rows_bytes_ += charge.bytes;
  rows_leave_state_ = rows_leave_state_ || charge.may_leave_state;
  if (column_bytes_.size() < charge.cell_bytes.size()) {
    column_bytes_.resize(charge.cell_bytes.size(), 0);
  }
  for (std::size_t i = 0; i < charge.cell_bytes.size(); ++i) {
    if (charge.cell_bytes[i] > column_bytes_[i]) {
      column_bytes_total_ += charge.cell_bytes[i] - column_bytes_[i];
      column_bytes_[i] = charge.cell_bytes[i];
    }
  }
}

std::uint64_t TableBudget::Footprint() const {
  return fixed_bytes_ + rows_bytes_ +
         LineBytes(column_bytes_total_, column_bytes_.size(),
                   header_leaves_state_ || rows_leave_state_);
}

std::uint64_t TableBudget::DrawnSize(const RowMeasure* row) const {
  std::uint64_t columns = widest_.size();
  std::uint64_t widest_total = widest_total_;
  std::uint64_t lines = header_lines_ + row_lines_;
  std::uint64_t bytes = header_bytes_ + row_bytes_;
  std::uint64_t widths = header_widths_ + row_widths_;
  bool any_row = row_count_ > 0;
  if (row != nullptr) {
    for (std::size_t i = 0; i < row->widest.size(); ++i) {
      const std::size_t before = i < widest_.size() ? widest_[i] : 0;
      widest_total += std::max(before, row->widest[i]) - before;
    }
    columns = std::max<std::uint64_t>(columns, row->widest.size());
    lines += row->drawn_lines;
    bytes += row->bytes;
    widths += row->widths;
    any_row = true;
  }
  // Every line, border or content, is a vertical glyph or junction, then each
  // column's field and glyph, then a line feed. A field is its column's width
  // less its text's width, plus its text's bytes. Borders: top, bottom, and
  // below the header when rows follow.
  const std::uint64_t line =
      2 + columns + widest_total + columns * kCellPaddingBytes;
  lines += any_row ? 3 : 2;
  return lines * line + bytes - widths;
}

}  // namespace kelvara
