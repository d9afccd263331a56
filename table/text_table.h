// TextTable: a fixed-width text table with ASCII borders, filled with one
// header and any number of rows, then drawn once to the stream it was created
// with (see draw_table.h).
//
// Every text is prepared as it is added. The header: white space trimmed, tabs
// expanded, title formatting, split at line feeds. A row: tabs expanded, split
// at line feeds, nothing else, so that a row text without a tab or a line feed
// becomes its cell text byte for byte (the header's need not). Texts are never
// parsed. The rows are kept in a RowStore, which keeps the cells that lie in a
// text lent to the table as where they lie there (table/row_store.h), and each
// cell line is measured once, as it is added: the table always knows its column
// widths, and through its TableBudget (table/table_budget.h) the memory it
// takes and the exact size of its drawing.
//
// Not thread-safe: a table belongs to one caller.
#ifndef KELVARA_TABLE_TEXT_TABLE_H_
#define KELVARA_TABLE_TEXT_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/cell_field.h"
#include "table/cell_grid.h"
#include "table/row_store.h"
#include "table/table_budget.h"

namespace kelvara {

// How the free space of a cell is filled.
enum class Alignment { kLeft, kCenter };

// One cell of a row as it is added: a text, or two texts joined with a joiner
// between them (a date and a time joined by a space, say). A joined cell is
// measured and shown as its join. It borrows its texts, which must stay as
// they are until the row is added.
class RowCell {
 public:
  // An empty cell.
  RowCell() = default;
  // A cell of `text`. Implicit, so that a row of texts is a row of cells.
  RowCell(std::string_view text)  // NOLINT(google-explicit-constructor)
      : parts_{text, {}, {}} {}
  // The cell of `head`, `joiner` and `tail` joined.
  static RowCell Joined(std::string_view head, std::string_view joiner,
                        std::string_view tail) {
    RowCell cell(head);
    cell.parts_ = {head, joiner, tail};
    cell.joined_ = true;
    cell.join_size_ = head.size() + joiner.size() + tail.size();
    return cell;
  }

  bool joined() const { return joined_; }
  // The bytes of the join: 0 for a cell that is not joined.
  std::size_t JoinSize() const { return join_size_; }
  // The cell's text, when it is not joined, else the head; then the joiner
  // and the tail, which are empty when it is not.
  std::span<const std::string_view, 3> parts() const { return parts_; }

 private:
  std::array<std::string_view, 3> parts_;
  std::size_t join_size_ = 0;
  bool joined_ = false;
};

// What drawing receives. It borrows the texts of the TextTable that
// prepared it, so it must not outlive that table, and the table must not change
// while it exists.
struct PreparedTable {
  // Section rules. Only these values exist: the table has one fixed style.
  static constexpr Alignment kHeaderAlignment = Alignment::kCenter;
  static constexpr Alignment kRowAlignment = Alignment::kLeft;
  static constexpr std::string_view kLeftPadding = kCellLeftPadding;
  static constexpr std::string_view kRightPadding = kCellRightPadding;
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

  const RowStore* rows_ = nullptr;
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

  // Keeps `text` alive with the table, and from now on stores a row text that
  // holds no tab and no line feed and lies whole inside it as where it lies,
  // not as a copy: a big text that many rows' cells are cut from is then
  // held once. Call it before the first row; `text` must never change.
  void LendText(std::shared_ptr<const std::string> text);

  // Lets every row go, keeping the header as prepared and the lent text: the
  // table is then as it was before its first row, at a cost that does not
  // depend on its header.
  void ClearRows();

  // Prepares one row under the row rules (tabs expanded, split at line feeds)
  // and stores it after the rows already stored. The table keeps its own
  // copy, or for a text inside the lent one where it lies: `texts` may change
  // or go once this returns.
  void AddRowTexts(std::span<const std::string_view> texts);
  void AddRowTexts(std::initializer_list<std::string_view> texts);

  // Stores the row like AddRowTexts when the table's Footprint() stays within
  // `limit` bytes with it and its DrawnSize() within `drawn_limit`. Returns
  // which bound the row would pass, storing nothing, or kStored.
  enum class RowAdded { kStored, kBeyondFootprint, kBeyondDrawnSize };
  [[nodiscard]] RowAdded AddRowTextsWithin(
      std::span<const std::string_view> texts, std::uint64_t limit,
      std::uint64_t drawn_limit);
  // The same for a row of cells, some of them joined. The table keeps a
  // joined cell's head and tail as where they lie in the lent text when both
  // do (an empty one lies anywhere) and that takes fewer bytes than the join,
  // and otherwise keeps the join in its own storage, as a text of the row: a
  // short join, a lone joiner say, is kept whole.
  [[nodiscard]] RowAdded AddRowCellsWithin(std::span<const RowCell> cells,
                                           std::uint64_t limit,
                                           std::uint64_t drawn_limit);

  // An upper bound, in bytes, of the memory the table takes from now to the
  // end of drawing it: its stored rows, the prepared table, and the lines
  // built while drawing. Kept up to date as rows are added; a few dozen bytes
  // per row more than the rows really take, many more for a row of tabs or
  // line feeds, whose preparation takes that much.
  std::uint64_t Footprint() const { return budget_.Footprint(); }

  // The exact number of bytes DrawTable writes for the table as it stands.
  // Kept up to date as texts are added.
  std::uint64_t DrawnSize() const { return budget_.DrawnSize(); }

  // Fixes the column count and the column widths of the prepared header and
  // rows. The result borrows this table's texts.
  PreparedTable PrepareTable() const;

  // The stream the table was created with.
  std::ostream& out() const { return out_; }

 private:
  // Takes a row of `cells` into cell_texts_ and cell_pieces_ (a joined
  // cell's text its join in joins_, its pieces kept when both lie in the lent
  // text) and measures it into row_measure_, in one pass over each text:
  // true when no text holds a tab or a line feed, so that the row is stored
  // packed; else the measure is incomplete.
  bool TakeCells(std::span<const RowCell> cells);
  // Packs the row taken, charged into row_charge_.
  RowAdded AddPackedRow(std::uint64_t limit, std::uint64_t drawn_limit);
  // Adds the row of `texts`, of which one holds a tab or a line feed and
  // which ChargeRow charged into row_charge_, prepared on the side.
  RowAdded AddPreparedRow(std::span<const std::string_view> texts,
                          std::uint64_t limit, std::uint64_t drawn_limit);
  // True when `text` is empty or lies whole inside the lent text.
  bool InLent(std::string_view text) const;

  std::ostream& out_;

  // The prepared header.
  ListedCells header_;
  std::size_t header_line_count_ = 1;
  std::size_t header_cell_count_ = 0;
  bool header_leaves_state_ = false;

  std::shared_ptr<const std::string> lent_;
  RowStore rows_;
  TableBudget budget_;
  // The budget of the header alone, which ClearRows starts again from.
  TableBudget header_budget_;
  // The measure and charge of the row being added, kept to reuse their
  // buffers.
  RowMeasure row_measure_;
  RowCharge row_charge_;
  // A row of texts as cells; a row of cells as texts, and the pieces of its
  // joined cells kept so (none for the others), kept to reuse their buffers;
  // the buffer of the joins, of join_room_ bytes, kept while it is small.
  std::vector<RowCell> text_cells_;
  std::vector<std::string_view> cell_texts_;
  std::vector<std::span<const std::string_view>> cell_pieces_;
  std::unique_ptr<char[]> joins_;
  std::size_t join_room_ = 0;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_TABLE_H_
