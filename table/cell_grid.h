// CellGrid: a view of the prepared cell texts of one header or row, and the
// stores that a grid reads its widths and listed texts from.
//
// A grid is `LineCount()` cell lines of `CellCount()` cell texts each; no cell
// text holds a line feed or a tab. Its texts are either packed (a stored row
// of one line, table/packed_cells.h, each cell with its width) or listed (cell
// texts back to back, with the end and width of each). Every cell line is
// measured once, as it is stored, and its width kept: drawing reads widths,
// it never measures a stored text again.
//
// Not thread-safe for writing; the stores a grid reads may be read from
// several threads while nothing writes them. A grid belongs to one reader:
// Text() joins a cell stored as pieces into the grid itself.
#ifndef KELVARA_TABLE_CELL_GRID_H_
#define KELVARA_TABLE_CELL_GRID_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/packed_cells.h"

namespace kelvara {

struct RowMeasure;  // table/table_budget.h

// The widths of listed cell lines, in the order they were stored. A width
// below 255 takes one byte; a wider one (rare: its text has 255 bytes or more)
// is kept whole beside, so that every width is kept exactly.
class CellWidths {
 public:
  // The one byte a width takes, and each wider width its entry beside.
  static constexpr std::size_t kBytesPerWidth = 1;
  static constexpr std::size_t kBytesPerWideWidth =
      sizeof(std::pair<std::size_t, std::size_t>);
  // The least width kept beside the bytes.
  static constexpr std::size_t kWide = 0xFF;

  std::size_t size() const { return bytes_.size(); }
  void Push(std::size_t width) {
    if (width < kWide) {
      bytes_.push_back(static_cast<std::uint8_t>(width));
    } else {
      PushWide(width);
    }
  }
  // Keeps the first `count` widths. REQUIRES: count <= size().
  void Truncate(std::size_t count);
  // The width stored at `index`. REQUIRES: index < size().
  std::size_t At(std::size_t index) const;

 private:
  void PushWide(std::size_t width);

  std::vector<std::uint8_t> bytes_;
  // (index, width) of each width of kWide or more, by index.
  std::vector<std::pair<std::size_t, std::size_t>> wide_;
};

// Listed cell texts: cell k is text[start, ends[k]) with start = k ? ends[k -
// 1] : 0, and widths.At(k) its width.
struct ListedCells {
  std::string text;
  std::vector<std::size_t> ends;
  CellWidths widths;

  void Clear();
  // Keeps the first `cells` cells. REQUIRES: cells <= ends.size().
  void Truncate(std::size_t cells);

  // The most that appending `cell_lines` cell lines of `bytes` bytes
  // together takes, AppendCellLines' own lists while it cuts them included.
  static std::uint64_t Cost(std::uint64_t cell_lines, std::uint64_t bytes);
};

// Cuts every text at its line feeds and appends the grid line by line to
// `cells`: cell i of line n is line n of text i, or empty. Each cell line is
// measured once into `measure` (which it adds to, the sequences that end
// what the line leaves in force included) and `cells.widths`. Returns the
// number of lines, at least 1. REQUIRES: no text holds a tab.
std::size_t AppendCellLines(const std::vector<std::string>& texts,
                            ListedCells& cells, RowMeasure& measure);

class CellGrid {
 public:
  CellGrid() = default;

  // A packed row of one line and `cell_count` cells, the first at `first`,
  // written with the lent text that starts at `lent`. The grid borrows both.
  // `may_leave_state`: see MayLeaveState().
  static CellGrid Packed(const char* first, std::size_t cell_count,
                         const char* lent, bool may_leave_state);
  // The grid of `line_count` lines of `cell_count` cells listed in `cells`
  // from cell `first_cell` on, line by line. The grid borrows `cells`, which
  // must not change while it is used. `may_leave_state`: see MayLeaveState().
  static CellGrid Listed(const ListedCells& cells, std::size_t first_cell,
                         std::size_t line_count, std::size_t cell_count,
                         bool may_leave_state);

  std::size_t LineCount() const { return line_count_; }
  std::size_t CellCount() const { return cell_count_; }

  // False when no cell line of the grid leaves an SGR attribute or a link in
  // force (table/cell_state.h), as its store learnt when it measured them:
  // drawing then looks for nothing to end. True when one may.
  bool MayLeaveState() const { return may_leave_state_; }

  // Cell `cell` of line `line`; a cell stored as pieces is joined for it, and
  // its text valid until the next call. REQUIRES: line < LineCount(), cell <
  // CellCount().
  std::string_view Text(std::size_t line, std::size_t cell) const;

  // Calls fn(text, width) with the text and width of each of the CellCount()
  // cells of line `line`, in order: one pass over a packed row, where calls
  // of Text() and Width() would each read it from its first cell. A cell
  // stored as pieces is joined into `joined`, and its text valid until fn
  // returns. REQUIRES: line < LineCount().
  template <typename Fn>
  void ForEachCell(std::size_t line, std::string& joined, Fn&& fn) const {
    if (packed_ != nullptr) {
      packed::CellReader in(packed_, lent_);
      for (std::size_t cell = 0; cell < cell_count_; ++cell) {
        const packed::Cell read = in.Next(joined);
        fn(read.text, read.width);
      }
      return;
    }
    for (std::size_t cell = 0; cell < cell_count_; ++cell) {
      fn(Text(line, cell), Width(line, cell));
    }
  }

  // TextWidth of Text(line, cell), as measured when the cell was stored.
  // REQUIRES: line < LineCount(), cell < CellCount().
  std::size_t Width(std::size_t line, std::size_t cell) const;

 private:
  // Cell `cell` of a packed row; a cell stored as pieces is joined into
  // `joined`.
  packed::Cell PackedCell(std::size_t cell, std::string& joined) const;

  // Packed: `packed_` points at the first cell, whose lent cells lie in the
  // text at `lent_`. Listed: cell k (line-major) is
  // base_[start, ends_[k]) with start = k ? ends_[k - 1] : begin_.
  const char* packed_ = nullptr;
  const char* lent_ = nullptr;
  mutable std::string joined_;  // Text()'s cell joined from pieces
  const char* base_ = nullptr;
  const std::size_t* ends_ = nullptr;
  std::size_t begin_ = 0;
  const CellWidths* widths_ = nullptr;
  std::size_t first_width_ = 0;
  std::size_t line_count_ = 0;
  std::size_t cell_count_ = 0;
  bool may_leave_state_ = false;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_CELL_GRID_H_
