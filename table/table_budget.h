// The table's budget: what a text table costs, kept up to date as its header
// and rows are added, so that a caller can refuse a row before storing it.
// Two figures: the footprint, an upper bound of the memory the table takes
// from storing its rows to the end of drawing them; and the drawn size, the
// exact number of bytes that drawing writes.
//
// Not thread-safe: a budget belongs to one table.
#ifndef KELVARA_TABLE_TABLE_BUDGET_H_
#define KELVARA_TABLE_TABLE_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "table/cell_field.h"

namespace kelvara {

// What the cell lines of one header or row add to the drawing: the widest
// cell line of each column, the lines drawn (a row's first, and each later one
// that holds a byte), the bytes and widths of its cell texts, and the
// sequences drawn after cell lines to end what they leave in force
// (table/cell_state.h).
struct RowMeasure {
  std::vector<std::size_t> widest;
  std::size_t line_count = 1;
  std::size_t drawn_lines = 1;
  std::uint64_t bytes = 0;
  std::uint64_t widths = 0;
  // Whether a cell line of the row leaves something in force.
  bool leaves_state = false;

  // Starts the measure of a new row of `columns` cells and `drawn_lines`
  // lines known to be drawn, keeping the buffer.
  void Clear(std::size_t drawn_lines, std::size_t columns);
  // Counts a cell line of `text`, `width` columns wide, in column `column`.
  // REQUIRES: column < widest.size().
  void CountCell(std::size_t column, std::string_view text, std::size_t width) {
    widest[column] = widest[column] < width ? width : widest[column];
    bytes += text.size() == 1 ? FieldTextBytes(text, width) : text.size();
    widths += width;
  }
  // Counts the sequences drawn after the cell line `text` to end what it
  // leaves in force (ClosingSequences): none unless `holds_esc`, which tells
  // whether the text holds ESC, as CellLineWidth learns it.
  void CountCellEnd(std::string_view text, bool holds_esc) {
    if (holds_esc) {
      CountClosingSequences(text);
    }
  }

 private:
  // CountCellEnd of a text that holds ESC.
  void CountClosingSequences(std::string_view text);
};

// What a row takes of the footprint: `bytes`, what storing it takes as its
// store tells; the most bytes each of its cells takes once its tabs are
// expanded (which sizes the lines drawn), those bytes together and the lines
// its texts are cut into (which size a row prepared on the side); and whether
// a cell line may leave something in force, to be ended as it is drawn (which
// sizes the lines drawn too).
struct RowCharge {
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> cell_bytes;
  std::uint64_t expanded_bytes = 0;
  std::uint64_t line_count = 1;
  bool may_leave_state = false;
};

// Charges a row of `texts` with all but its `bytes`, which it sets to 0 for
// the store to tell: `plain` when no text holds a tab or a line feed, so that
// the row is stored as it is, in one line; tabs count at the widest tab width.
// `leaves_state`: for a plain row, whether it leaves something in force, as
// measured (RowMeasure); any other row may when a text holds ESC. Reuses the
// buffer of `charge`.
void ChargeRow(std::span<const std::string_view> texts, bool plain,
               bool leaves_state, RowCharge& charge);

class TableBudget {
 public:
  // `fixed_bytes`: what the table takes whatever its rows, as its parts tell.
  explicit TableBudget(std::uint64_t fixed_bytes) : fixed_bytes_(fixed_bytes) {}

  // The header's measure, replacing any earlier header's.
  void SetHeader(const RowMeasure& header);

  // True when the footprint with a row of `charge` added stays within `limit`.
  bool Fits(const RowCharge& charge, std::uint64_t limit) const;
  // Adds a row that was measured and charged.
  void AddRow(const RowMeasure& row, const RowCharge& charge);

  // An upper bound, in bytes, of the memory the table takes from now to the
  // end of drawing it: the fixed bytes, its rows' charges, and the lines
  // built while drawing.
  std::uint64_t Footprint() const;

  // The exact number of bytes drawing writes, with the measured row `row`
  // added, or as the table stands when null: its lines times their common
  // length, less what the cells' widths leave of their columns.
  std::uint64_t DrawnSize(const RowMeasure* row = nullptr) const;

  // The widest cell line of each column, header and rows.
  const std::vector<std::size_t>& widest() const { return widest_; }

 private:
  std::uint64_t fixed_bytes_;
  std::size_t row_count_ = 0;

  // Drawn size: the widest of each column, of the header, of the rows, and of
  // both; the header's lines, bytes and widths; the rows' lines drawn, bytes
  // and widths.
  std::vector<std::size_t> header_widest_;
  std::vector<std::size_t> row_widest_;
  std::vector<std::size_t> widest_;
  std::uint64_t widest_total_ = 0;
  std::uint64_t header_lines_ = 1;
  std::uint64_t header_bytes_ = 0;
  std::uint64_t header_widths_ = 0;
  std::uint64_t row_lines_ = 0;
  std::uint64_t row_bytes_ = 0;
  std::uint64_t row_widths_ = 0;

  // Footprint: the rows' charges, and the most bytes a cell of each column
  // may take once its tabs are expanded.
  std::uint64_t rows_bytes_ = 0;
  std::vector<std::uint64_t> column_bytes_;
  std::uint64_t column_bytes_total_ = 0;
  // Whether the header or a row may leave something in force.
  bool header_leaves_state_ = false;
  bool rows_leave_state_ = false;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_TABLE_BUDGET_H_
