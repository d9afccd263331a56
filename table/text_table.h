// TextTable: a fixed-width text table with ASCII borders, filled with one
// header and any number of rows, then drawn once to the stream it was created
// with (see draw_table.h).
//
// Every text is prepared as it is added. The header: white space trimmed, tabs
// expanded, title formatting, split at line feeds. A row: tabs expanded, split
// at line feeds, nothing else, so a row's texts become its cell texts byte for
// byte (the header's need not). Texts are never parsed.
//
// Row texts without a tab or a line feed, the common case, are packed into
// large blocks (each cell a length, then its bytes) and read from there in
// place, so a million rows cost a few hundred allocations, not one per cell,
// and no stored text is ever copied to grow a buffer. Each cell is measured
// once, as it is added, so the table always knows its column widths, and so
// the exact size of its drawing.
//
// Not thread-safe: a table belongs to one caller.
#ifndef KELVARA_TABLE_TEXT_TABLE_H_
#define KELVARA_TABLE_TEXT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

class TextTable;
struct GridMeasure;  // text_table.cc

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

  // Replaces the contents of `texts` with the CellCount() cell texts of line
  // `line`, in order: cheaper than CellCount() calls of Text(), which reads a
  // stored row from its first cell. REQUIRES: line < LineCount().
  void LineTexts(std::size_t line, std::vector<std::string_view>& texts) const;

  // TextWidth of Text(line, cell), kept from preparation where it fits a byte.
  std::size_t Width(std::size_t line, std::size_t cell) const;

 private:
  friend class TextTable;
  friend struct PreparedTable;

  // Either packed: a stored row of one line, `packed_` pointing at its first
  // cell, each cell a length (LEB128) followed by its bytes; or listed: cell k
  // (line-major) is base_[start, ends_[k]) with start = k ? ends_[k - 1] :
  // begin_.
  const char* packed_ = nullptr;
  const char* base_ = nullptr;
  const std::size_t* ends_ = nullptr;
  std::size_t begin_ = 0;
  const std::uint8_t* widths_ = nullptr;
  std::size_t line_count_ = 0;
  std::size_t cell_count_ = 0;
};

// What drawing receives. It borrows the texts of the TextTable that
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

  std::size_t RowCount() const;
  // The grid of row `row`, in the order the rows were added. REQUIRES: row <
  // RowCount().
  CellGrid Row(std::size_t row) const;

 private:
  friend class TextTable;

  const TextTable* rows_ = nullptr;
};

class TextTable {
 public:
  // `out` must outlive the table.
  explicit TextTable(std::ostream& out);
  ~TextTable();

  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // Prepares and stores the header under the header rules, replacing any
  // earlier header.
  void SetHeaderTexts(std::span<const std::string_view> texts);
  void SetHeaderTexts(std::initializer_list<std::string_view> texts);

  // Stores one row unchanged, after the rows already stored.
  void AddRowTexts(std::span<const std::string_view> texts);
  void AddRowTexts(std::initializer_list<std::string_view> texts);

  // Stores the row like AddRowTexts when the table's Footprint() stays within
  // `limit` bytes with it and its DrawnSize() within `drawn_limit`. Returns
  // which bound the row would pass, storing nothing, or kStored.
  enum class RowAdded { kStored, kBeyondFootprint, kBeyondDrawnSize };
  [[nodiscard]] RowAdded AddRowTextsWithin(
      std::span<const std::string_view> texts, std::uint64_t limit,
      std::uint64_t drawn_limit);

  // An upper bound, in bytes, of the memory the table takes from now to the
  // end of drawing it: its stored rows, the prepared table, and the lines
  // built while drawing. Kept up to date as rows are added; a few dozen bytes
  // per row more than the rows really take, many more for a row of tabs or
  // line feeds, whose preparation takes that much.
  std::uint64_t Footprint() const;

  // The exact number of bytes DrawTable writes for the table as it stands:
  // its lines times their common length, less what the cells' widths leave
  // of their columns. Kept up to date as texts are added.
  std::uint64_t DrawnSize() const;

  // Fixes the column count and the column widths of the prepared header and
  // rows. The result borrows this table's texts.
  PreparedTable PrepareTable() const;

  // The stream the table was created with.
  std::ostream& out() const { return out_; }

 private:
  friend struct PreparedTable;

  // A row that held a tab or a line feed, prepared into the side buffers.
  struct SideRow {
    std::size_t row;         // index of the row
    std::size_t first_cell;  // index of its first cell in side_ends_
    std::size_t line_count;
    std::size_t cell_count;
  };

  // The bytes `texts` take as a stored row.
  std::size_t StoredSize(std::span<const std::string_view> texts) const;
  // Measures `texts` into row_measure_: true when the row holds no tab and no
  // line feed, and so is stored packed; else the measure is incomplete.
  bool MeasurePlainRow(std::span<const std::string_view> texts);
  // Prepares a row that is not plain into the side buffers, measuring it.
  // Until StoreRow, RollBackSideRow takes it out again.
  void PrepareSideRow(std::span<const std::string_view> texts,
                      GridMeasure& measure);
  void RollBackSideRow(const GridMeasure& measure);
  // Stores a measured row of StoredSize() `stored` whose share of the
  // footprint is `footprint`, the bytes of its cells being in cell_bytes_.
  void StoreRow(std::span<const std::string_view> texts, bool plain,
                std::size_t stored, std::uint64_t footprint,
                const GridMeasure& measure);
  // Packs a plain row of StoredSize() `size` whose texts are `widths` wide.
  void StorePackedRow(std::span<const std::string_view> texts, std::size_t size,
                      const std::vector<std::size_t>& widths);
  // DrawnSize() with the measured row `row` added, or as it stands.
  std::uint64_t DrawnSizeWith(const GridMeasure* row) const;
  CellGrid RowGrid(std::size_t row) const;

  std::ostream& out_;

  // The prepared header, stored like side rows: cell texts back to back.
  std::string header_text_;
  std::vector<std::size_t> header_ends_;
  std::vector<std::uint8_t> header_widths_;
  std::size_t header_line_count_ = 1;
  std::size_t header_cell_count_ = 0;
  std::vector<std::size_t> header_widest_;  // by column

  // Plain rows, packed: each row is the number of plain cells stored before
  // it, its cell count, then each cell as its byte length and its bytes, the
  // numbers in LEB128. Lengths are std::size_t because a text held in memory
  // can never be longer than size_t counts, on 32-bit targets as on 64-bit
  // ones. A row never straddles two blocks, and a block is never reallocated,
  // so row_starts_ stays valid while rows are added.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  // Where each row starts; null for a side row.
  std::vector<const char*> row_starts_;
  std::size_t cell_total_ = 0;
  // The widths of the plain cells, indexed by the plain cells before the row.
  std::vector<std::uint8_t> widths_;
  // The measure of the row being added, kept to reuse its buffer.
  std::unique_ptr<GridMeasure> row_measure_;

  // Rows that needed tab expansion or splitting, sorted by row.
  std::vector<SideRow> side_rows_;
  std::string side_text_;
  std::vector<std::size_t> side_ends_;
  std::vector<std::uint8_t> side_widths_;

  // The widest text of each column: of the rows, and of header and rows.
  std::vector<std::size_t> row_widest_;
  std::vector<std::size_t> widest_;
  std::uint64_t widest_total_ = 0;
  // What DrawnSize() adds up besides the widths: the row lines drawn, and the
  // bytes and widths of the cell texts drawn, header and rows.
  std::uint64_t row_lines_ = 0;
  std::uint64_t text_bytes_ = 0;
  std::uint64_t text_widths_ = 0;
  std::uint64_t header_bytes_ = 0;
  std::uint64_t header_text_widths_ = 0;

  // What Footprint() adds up: the rows' share, and the most bytes a cell of
  // each column may take once its tabs are expanded, which sizes the lines
  // drawn.
  std::uint64_t rows_footprint_ = 0;
  std::vector<std::uint64_t> column_bytes_;
  std::uint64_t column_bytes_total_ = 0;
  std::vector<std::uint64_t> cell_bytes_;  // scratch of the row being added
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_TABLE_H_
