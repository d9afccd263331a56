#include "table/text_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/title_format.h"

namespace kelvara {
namespace {

// A stored width of kUnmeasured means "too wide for 16 bits: measure again".
// Widths are kept at all because measuring is the costly part of drawing a big
// table.
constexpr std::uint16_t kUnmeasured = std::numeric_limits<std::uint16_t>::max();

std::uint16_t StoredWidth(std::size_t width) {
  return width < kUnmeasured ? static_cast<std::uint16_t>(width) : kUnmeasured;
}

bool HoldsTabOrLineFeed(std::string_view text) {
  for (const char c : text) {
    if (c == '\t' || c == '\n') return true;
  }
  return false;
}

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

// Cuts every text at its line feeds and appends the grid line by line: cell i
// of line n is line n of text i, or empty. Returns the number of lines, at
// least 1.
std::size_t AppendGrid(const std::vector<std::string>& texts,
                       std::string& text_out,
                       std::vector<std::size_t>& ends_out,
                       std::vector<std::uint16_t>& widths_out) {
  std::vector<std::vector<std::string_view>> lines(texts.size());
  std::size_t line_count = 1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view rest = texts[i];
    for (;;) {
      const std::size_t feed = rest.find('\n');
      lines[i].push_back(rest.substr(0, feed));
      if (feed == std::string_view::npos) break;
      rest.remove_prefix(feed + 1);
    }
    line_count = std::max(line_count, lines[i].size());
  }
  for (std::size_t n = 0; n < line_count; ++n) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view cell =
          n < lines[i].size() ? lines[i][n] : std::string_view();
      text_out.append(cell);
      ends_out.push_back(text_out.size());
      widths_out.push_back(StoredWidth(TextWidth(cell)));
    }
  }
  return line_count;
}

}  // namespace

std::string_view CellGrid::Text(std::size_t line, std::size_t cell) const {
  const std::size_t k = line * cell_count_ + cell;
  const std::size_t start = k == 0 ? begin_ : ends_[k - 1];
  return std::string_view(base_ + start, ends_[k] - start);
}

std::size_t CellGrid::Width(std::size_t line, std::size_t cell) const {
  const std::uint16_t stored = widths_[line * cell_count_ + cell];
  return stored == kUnmeasured ? TextWidth(Text(line, cell)) : stored;
}

CellGrid PreparedTable::Row(std::size_t row) const {
  CellGrid grid;
  const std::size_t first = row == 0 ? 0 : (*row_ends_)[row - 1];
  grid.cell_count_ = (*row_ends_)[row] - first;
  const auto side = std::lower_bound(
      side_rows_.begin(), side_rows_.end(), row,
      [](const SideRow& s, std::size_t r) { return s.row < r; });
  if (side != side_rows_.end() && side->row == row) {
    grid.base_ = side_text_.data();
    grid.ends_ = side_ends_.data() + side->first_cell;
    grid.begin_ = side->first_cell == 0 ? 0 : side_ends_[side->first_cell - 1];
    grid.widths_ = side_widths_.data() + side->first_cell;
    grid.line_count_ = side->line_count;
  } else {
    grid.base_ = arena_->data();
    grid.ends_ = cell_ends_->data() + first;
    grid.begin_ = first == 0 ? 0 : (*cell_ends_)[first - 1];
    grid.widths_ = widths_.data() + first;
    grid.line_count_ = 1;
  }
  return grid;
}

TextTable::TextTable(std::ostream& out) : out_(out) {}

void TextTable::SetHeaderTexts(std::span<const std::string_view> texts) {
  std::vector<std::string> prepared;
  prepared.reserve(texts.size());
  for (const std::string_view text : texts) {
    prepared.push_back(FormatTitle(ExpandTabs(TrimWhiteSpace(text))));
  }
  header_text_.clear();
  header_ends_.clear();
  header_widths_.clear();
  header_cell_count_ = texts.size();
  header_line_count_ =
      AppendGrid(prepared, header_text_, header_ends_, header_widths_);
}

void TextTable::SetHeaderTexts(std::initializer_list<std::string_view> texts) {
  SetHeaderTexts(
      std::span<const std::string_view>(texts.begin(), texts.size()));
}

void TextTable::AddRowTexts(std::span<const std::string_view> texts) {
  for (const std::string_view text : texts) {
    arena_.append(text);
    cell_ends_.push_back(arena_.size());
  }
  row_ends_.push_back(cell_ends_.size());
}

void TextTable::AddRowTexts(std::initializer_list<std::string_view> texts) {
  AddRowTexts(std::span<const std::string_view>(texts.begin(), texts.size()));
}

PreparedTable TextTable::PrepareTable() const {
  PreparedTable table;
  table.row_count_ = row_ends_.size();
  table.arena_ = &arena_;
  table.cell_ends_ = &cell_ends_;
  table.row_ends_ = &row_ends_;
  table.widths_.resize(cell_ends_.size());

  table.header.base_ = header_text_.data();
  table.header.ends_ = header_ends_.data();
  table.header.widths_ = header_widths_.data();
  table.header.line_count_ = header_line_count_;
  table.header.cell_count_ = header_cell_count_;

  // The widest cell of each column, paddings not yet counted.
  std::vector<std::size_t> widest(header_cell_count_, 0);
  const auto widen = [&widest](std::size_t column, std::size_t width) {
    if (column >= widest.size()) widest.resize(column + 1, 0);
    widest[column] = std::max(widest[column], width);
  };
  for (std::size_t line = 0; line < table.header.LineCount(); ++line) {
    for (std::size_t cell = 0; cell < table.header.CellCount(); ++cell) {
      widen(cell, table.header.Width(line, cell));
    }
  }

  std::vector<std::string> texts;  // reused for rows that need the side buffer
  std::size_t first = 0;
  for (std::size_t row = 0; row < row_ends_.size(); ++row) {
    const std::size_t end = row_ends_[row];
    const std::size_t row_begin = first == 0 ? 0 : cell_ends_[first - 1];
    const std::size_t row_end = end == first ? row_begin : cell_ends_[end - 1];
    const std::string_view row_text(arena_.data() + row_begin,
                                    row_end - row_begin);
    if (!HoldsTabOrLineFeed(row_text)) {
      // The common row: its texts are its single cell line, used in place.
      std::size_t start = row_begin;
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t width = TextWidth(
            std::string_view(arena_.data() + start, cell_ends_[k] - start));
        table.widths_[k] = StoredWidth(width);
        widen(k - first, width);
        start = cell_ends_[k];
      }
    } else {
      texts.clear();
      std::size_t start = row_begin;
      for (std::size_t k = first; k < end; ++k) {
        texts.push_back(ExpandTabs(
            std::string_view(arena_.data() + start, cell_ends_[k] - start)));
        start = cell_ends_[k];
      }
      const std::size_t first_cell = table.side_ends_.size();
      const std::size_t line_count = AppendGrid(
          texts, table.side_text_, table.side_ends_, table.side_widths_);
      table.side_rows_.push_back({row, first_cell, line_count});
      const CellGrid grid = table.Row(row);
      for (std::size_t line = 0; line < line_count; ++line) {
        for (std::size_t cell = 0; cell < grid.CellCount(); ++cell) {
          widen(cell, grid.Width(line, cell));
        }
      }
    }
    first = end;
  }

  const std::size_t padding = TextWidth(PreparedTable::kLeftPadding) +
                              TextWidth(PreparedTable::kRightPadding);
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
