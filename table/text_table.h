// TextTable: a fixed-width text table with ASCII borders, filled with one
// header and any number of rows, then drawn once to the stream it was created
// with (see draw_table.h).
//
// The header is prepared when it is set: white space trimmed, tabs expanded,
// title formatting, split at line feeds. Rows are stored unchanged and prepared
// when the table is drawn: tabs expanded, split at line feeds, nothing else.
// Texts are never parsed; they become cell texts byte for byte.
//
// Row texts live in one contiguous arena, and a prepared row that holds no tab
// and no line feed refers to that arena directly, so a million rows cost a few
// allocations, not one per cell.
//
// Not thread-safe: a table belongs to one caller.
#ifndef KELVARA_TABLE_TEXT_TABLE_H_
#define KELVARA_TABLE_TEXT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// How the free space of a cell is filled.
enum class Alignment { kLeft, kCenter };

// The prepared content of one header or row: `LineCount()` cell lines of
// `CellCount()` cell texts each. No cell text holds a line feed or a tab.
//
// A CellGrid is a view: it borrows the storage of the TextTable or
// PreparedTable that handed it out and must not outlive (or survive a move of)
// that owner.
class CellGrid {
 public:
  CellGrid() = default;

  std::size_t LineCount() const { return line_count_; }
  std::size_t CellCount() const { return cell_count_; }

  // Cell `cell` of line `line`. REQUIRES: line < LineCount(), cell <
  // CellCount().
  std::string_view Text(std::size_t line, std::size_t cell) const;

  // TextWidth of Text(line, cell), kept from preparation where it fits 16 bits.
  std::size_t Width(std::size_t line, std::size_t cell) const;

 private:
  friend class TextTable;
  friend struct PreparedTable;

  // Cell k (line-major) is base_[start, ends_[k]) with start = k ? ends_[k - 1]
  // : begin_.
  const char* base_ = nullptr;
  const std::size_t* ends_ = nullptr;
  std::size_t begin_ = 0;
  const std::uint16_t* widths_ = nullptr;
  std::size_t line_count_ = 0;
  std::size_t cell_count_ = 0;
};

// What drawing receives. It borrows the row texts of the TextTable that
// prepared it, so it must not outlive that table, and the table must not change
// while it exists.
struct PreparedTable {
  // Section rules. Only these values exist: the table has one fixed style.
  static constexpr Alignment kHeaderAlignment = Alignment::kCenter;
  static constexpr Alignment kRowAlignment = Alignment::kLeft;
  static constexpr std::string_view kLeftPadding = " ";
  static constexpr std::string_view kRightPadding = " ";
  static constexpr bool kTrimRowLines = true;

  std::size_t column_count = 0;
  // One width per column, both paddings included; every width is at least 1.
  std::vector<std::size_t> column_widths;
  CellGrid header;

  std::size_t RowCount() const { return row_count_; }
  // The grid of row `row`, in the order the rows were added. REQUIRES: row <
  // RowCount().
  CellGrid Row(std::size_t row) const;

 private:
  friend class TextTable;

  // A row that held a tab or a line feed, prepared into the side buffer.
  struct SideRow {
    std::size_t row;         // index of the row
    std::size_t first_cell;  // index of its first cell in side_ends_
    std::size_t line_count;
  };

  std::size_t row_count_ = 0;
  // Row texts of the table: rows not in side_rows_ are used in place.
  const std::string* arena_ = nullptr;
  const std::vector<std::size_t>* cell_ends_ = nullptr;
  const std::vector<std::size_t>* row_ends_ = nullptr;
  // Widths of the cells used in place, indexed like cell_ends_.
  std::vector<std::uint16_t> widths_;
  // Rows that needed tab expansion or splitting, sorted by row.
  std::vector<SideRow> side_rows_;
  std::string side_text_;
  std::vector<std::size_t> side_ends_;
  std::vector<std::uint16_t> side_widths_;
};

class TextTable {
 public:
  // `out` must outlive the table.
  explicit TextTable(std::ostream& out);

  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // Prepares and stores the header under the header rules, replacing any
  // earlier header.
  void SetHeaderTexts(std::span<const std::string_view> texts);
  void SetHeaderTexts(std::initializer_list<std::string_view> texts);

  // Stores one row unchanged, after the rows already stored.
  void AddRowTexts(std::span<const std::string_view> texts);
  void AddRowTexts(std::initializer_list<std::string_view> texts);

  // Prepares every stored row under the row rules and fixes the column count
  // and the column widths. The result borrows this table's row texts.
  PreparedTable PrepareTable() const;

  // The stream the table was created with.
  std::ostream& out() const { return out_; }

 private:
  std::ostream& out_;

  // The prepared header, stored like side rows: cell texts back to back.
  std::string header_text_;
  std::vector<std::size_t> header_ends_;
  std::vector<std::uint16_t> header_widths_;
  std::size_t header_line_count_ = 1;
  std::size_t header_cell_count_ = 0;

  // Row texts back to back. Offsets are std::size_t: they index a string held
  // in memory, so they can never exceed what size_t counts, on 32-bit targets
  // as on 64-bit ones.
  std::string arena_;
  // End offset in arena_ of every stored cell, row after row.
  std::vector<std::size_t> cell_ends_;
  // For every row, the index in cell_ends_ just past its last cell.
  std::vector<std::size_t> row_ends_;
};

// Prepares `table` and writes it, line by line, to its stream (draw_table.cc).
// Write failures are not detected. REQUIRES: the header is set and all rows are
// added.
void DrawTable(const TextTable& table);

}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_TABLE_H_
