#include "table/cell_grid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/packed_cells.h"
#include "table/table_budget.h"
#include "table/text_width.h"

namespace kelvara {

void CellWidths::PushWide(std::size_t width) {
  wide_.emplace_back(bytes_.size(), width);
  bytes_.push_back(static_cast<std::uint8_t>(kWide));
}

void CellWidths::Truncate(std::size_t count) {
  bytes_.resize(count);
  while (!wide_.empty() && wide_.back().first >= count) {
    wide_.pop_back();
  }
}

std::size_t CellWidths::At(std::size_t index) const {
  const std::uint8_t stored = bytes_[index];
  if (stored < kWide) {
    return stored;
  }
  const auto entry =
      std::lower_bound(wide_.begin(), wide_.end(), index,
                       [](const std::pair<std::size_t, std::size_t>& e,
                          std::size_t i) { return e.first < i; });
  return entry->second;
}

void ListedCells::Clear() {
  text.clear();
  ends.clear();
  widths.Truncate(0);
}

void ListedCells::Truncate(std::size_t cells) {
  text.resize(cells == 0 ? 0 : ends[cells - 1]);
  ends.resize(cells);
  widths.Truncate(cells);
}

std::uint64_t ListedCells::Cost(std::uint64_t cell_lines, std::uint64_t bytes) {
  // The text, and each line's end and width, counted twice for the growth of
  // the buffers, and each line's view while the texts are cut; a width of 255
  // or more, whose text has as many bytes at least, its entry beside, twice
  // for growth.
  constexpr std::uint64_t kPerCellLine =
      2 * (sizeof(std::size_t) + CellWidths::kBytesPerWidth) +
      sizeof(std::string_view);
  return 2 * bytes + cell_lines * kPerCellLine +
         2 * CellWidths::kBytesPerWideWidth * (bytes / CellWidths::kWide);
}

std::size_t AppendCellLines(const std::vector<std::string>& texts,
                            ListedCells& cells, RowMeasure& measure) {
  // One pass over each text to cut it, one to measure each cell line.
  std::vector<std::vector<std::string_view>> lines(texts.size());
  std::size_t line_count = 1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view rest = texts[i];
    for (;;) {
      const std::size_t feed = rest.find('\n');
      lines[i].push_back(rest.substr(0, feed));
      if (feed == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(feed + 1);
    }
    line_count = std::max(line_count, lines[i].size());
  }
  for (std::size_t n = 0; n < line_count; ++n) {
    bool holds_text = n == 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view cell =
          n < lines[i].size() ? lines[i][n] : std::string_view();
      // A cell line holds no tab and no line feed: CellLineWidth is its
      // TextWidth, and tells whether it holds ESC.
      bool holds_esc = false;
      const std::size_t width = CellLineWidth(cell, &holds_esc);
      cells.text.append(cell);
      cells.ends.push_back(cells.text.size());
      cells.widths.Push(width);
      measure.CountCell(i, cell, width);
      measure.CountCellEnd(cell, holds_esc);
      holds_text = holds_text || !cell.empty();
    }
    measure.drawn_lines += holds_text ? 1 : 0;
  }
  measure.line_count = line_count;
  return line_count;
}

CellGrid CellGrid::Packed(const char* first, std::size_t cell_count,
                          const char* lent, bool may_leave_state) {
  CellGrid grid;
  grid.may_leave_state_ = may_leave_state;
  grid.packed_ = first;
  grid.lent_ = lent;
  grid.line_count_ = 1;
  grid.cell_count_ = cell_count;
  return grid;
}

CellGrid CellGrid::Listed(const ListedCells& cells, std::size_t first_cell,
                          std::size_t line_count, std::size_t cell_count,
                          bool may_leave_state) {
  CellGrid grid;
  grid.may_leave_state_ = may_leave_state;
  grid.base_ = cells.text.data();
  grid.ends_ = cells.ends.data() + first_cell;
  grid.begin_ = first_cell == 0 ? 0 : cells.ends[first_cell - 1];
  grid.widths_ = &cells.widths;
  grid.first_width_ = first_cell;
  grid.line_count_ = line_count;
  grid.cell_count_ = cell_count;
  return grid;
}

std::string_view CellGrid::Text(std::size_t line, std::size_t cell) const {
  if (packed_ != nullptr) {
    return PackedCell(cell, joined_).text;
  }
  const std::size_t k = line * cell_count_ + cell;
  const std::size_t start = k == 0 ? begin_ : ends_[k - 1];
  return std::string_view(base_ + start, ends_[k] - start);
}

packed::Cell CellGrid::PackedCell(std::size_t cell, std::string& joined) const {
  packed::CellReader in(packed_, lent_);
  for (std::size_t skipped = 0; skipped < cell; ++skipped) {
    in.Next(joined);
  }
  return in.Next(joined);
}

std::size_t CellGrid::Width(std::size_t line, std::size_t cell) const {
  if (packed_ != nullptr) {
    std::string joined;  // a text viewed by a caller's Text() stays as it is
    return PackedCell(cell, joined).width;
  }
  return widths_->At(first_width_ + line * cell_count_ + cell);
}

}  // namespace kelvara
