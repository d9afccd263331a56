#include "table/text_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/title_format.h"

namespace kelvara {
namespace {

// A stored width of kUnmeasured means "too wide for a byte: measure again".
// Widths are kept at all because measuring is the costly part of drawing a big
// table.
constexpr std::uint8_t kUnmeasured = std::numeric_limits<std::uint8_t>::max();

std::uint8_t StoredWidth(std::size_t width) {
  return width < kUnmeasured ? static_cast<std::uint8_t>(width) : kUnmeasured;
}

// Blocks of stored rows start small, so that a report of thirty rows stays
// small, and double up to a ceiling; a row larger than that gets a block of its
// own size.
constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
constexpr std::size_t kMaxBlockSize = std::size_t{1} << 20;

std::size_t VarintSize(std::size_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

char* PutVarint(char* out, std::size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

std::size_t GetVarint(const char*& in) {
  std::size_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= static_cast<std::size_t>(byte & 0x7Fu) << shift;
    if (byte < 0x80) {
      return value;
    }
  }
}

// Reads the cell at `in` and moves `in` past it.
std::string_view GetCell(const char*& in) {
  const std::size_t length = GetVarint(in);
  const std::string_view cell(in, length);
  in += length;
  return cell;
}

bool HoldsTabOrLineFeed(std::string_view text) {
  for (const char c : text) {
    if (c == '\t' || c == '\n') {
      return true;
    }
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

// Whether `text` holds a byte below 0x20, looked at eight bytes at a time: a
// text without one holds neither a tab nor a line feed.
bool HoldsControlByte(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  // A byte below 0x20 has its high bit set after subtracting 0x20, unless it
  // had it set before.
  const auto any_below = [](std::uint64_t word) {
    return ((word - 0x20 * kOnes) & ~word & 0x80 * kOnes) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (any_below(word)) {
      return true;
    }
  }
  // The last few bytes one by one, without a branch for each.
  bool below = false;
  for (; i < text.size(); ++i) {
    below |= static_cast<unsigned char>(text[i]) < 0x20;
  }
  return below;
}

// A row's share of a table's footprint: its `stored` bytes in a block, its
// start, and what preparing it adds. For a plain row that is a byte of width
// per cell. A row that holds a tab or a line feed is prepared into the side
// buffers: its expanded text and the end and width of each of its cell lines,
// counted twice for the growth of the buffers, plus the copies made on the
// way. Tabs count at the widest tab width. The bytes of each cell once
// expanded go to `cell_bytes`.
std::uint64_t RowFootprint(std::span<const std::string_view> texts,
                           std::size_t stored,
                           std::vector<std::uint64_t>& cell_bytes) {
  const std::uint64_t bytes = stored + 2 * sizeof(const char*) + texts.size();
  cell_bytes.resize(texts.size());
  bool side = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cell_bytes[i] = texts[i].size();
    side = side || HoldsControlByte(texts[i]);
  }
  if (!side) {
    return bytes;
  }
  std::uint64_t expanded_total = 0;
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::uint64_t tabs = 0;
    std::uint64_t feeds = 0;
    for (const char c : texts[i]) {
      tabs += c == '\t' ? 1 : 0;
      feeds += c == '\n' ? 1 : 0;
    }
    cell_bytes[i] += tabs * (kMaxTabColumns - 1);
    expanded_total += cell_bytes[i];
    lines = std::max(lines, feeds + 1);
  }
  constexpr std::uint64_t kPerCellLine =
      2 * (sizeof(std::size_t) + 1) + sizeof(std::string_view);
  return bytes + 3 * expanded_total + lines * texts.size() * kPerCellLine +
         texts.size() * (sizeof(std::string) + 64) + 128;
}

// The most bytes the lines built to draw a table take, whose columns' cells
// are at most `column_bytes` bytes together: a field is at most its column's
// width and its text's bytes, and widths never exceed bytes. Counted three
// times: the border, the content line and its growth.
std::uint64_t LineBytes(std::uint64_t column_bytes, std::size_t columns) {
  return 3 * (2 * column_bytes + 4 * columns + 2);
}

// What a table takes whatever its rows: the header, the last block's unused
// room, and the bookkeeping of drawing.
constexpr std::uint64_t kFixedFootprint =
    kMaxBlockSize + (std::uint64_t{64} << 10);

// Cuts every text at its line feeds and appends the grid line by line: cell i
// of line n is line n of text i, or empty. Returns the number of lines, at
// least 1.
std::size_t AppendGrid(const std::vector<std::string>& texts,
                       std::string& text_out,
                       std::vector<std::size_t>& ends_out,
                       std::vector<std::uint8_t>& widths_out) {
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
  if (packed_ != nullptr) {
    const char* in = packed_;
    for (std::size_t skipped = 0; skipped < cell; ++skipped) {
      GetCell(in);
    }
    return GetCell(in);
  }
  const std::size_t k = line * cell_count_ + cell;
  const std::size_t start = k == 0 ? begin_ : ends_[k - 1];
  return std::string_view(base_ + start, ends_[k] - start);
}

void CellGrid::LineTexts(std::size_t line,
                         std::vector<std::string_view>& texts) const {
  texts.clear();
  if (packed_ != nullptr) {
    const char* in = packed_;
    for (std::size_t cell = 0; cell < cell_count_; ++cell) {
      texts.push_back(GetCell(in));
    }
    return;
  }
  for (std::size_t cell = 0; cell < cell_count_; ++cell) {
    texts.push_back(Text(line, cell));
  }
}

std::size_t CellGrid::Width(std::size_t line, std::size_t cell) const {
  const std::uint8_t stored = widths_[line * cell_count_ + cell];
  return stored == kUnmeasured ? TextWidth(Text(line, cell)) : stored;
}

CellGrid PreparedTable::Row(std::size_t row) const {
  CellGrid grid;
  const auto side = std::lower_bound(
      side_rows_.begin(), side_rows_.end(), row,
      [](const SideRow& s, std::size_t r) { return s.row < r; });
  if (side != side_rows_.end() && side->row == row) {
    grid.base_ = side_text_.data();
    grid.ends_ = side_ends_.data() + side->first_cell;
    grid.begin_ = side->first_cell == 0 ? 0 : side_ends_[side->first_cell - 1];
    grid.widths_ = side_widths_.data() + side->first_cell;
    grid.line_count_ = side->line_count;
    grid.cell_count_ = side->cell_count;
  } else {
    const char* in = (*row_starts_)[row];
    grid.widths_ = widths_.data() + GetVarint(in);
    grid.cell_count_ = GetVarint(in);
    grid.packed_ = in;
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
  const std::size_t size = StoredSize(texts);
  StoreRow(texts, size, RowFootprint(texts, size, cell_bytes_));
}

std::size_t TextTable::StoredSize(
    std::span<const std::string_view> texts) const {
  std::size_t size = VarintSize(cell_total_) + VarintSize(texts.size());
  for (const std::string_view text : texts) {
    size += VarintSize(text.size()) + text.size();
  }
  return size;
}

void TextTable::StoreRow(std::span<const std::string_view> texts,
                         std::size_t size, std::uint64_t footprint) {
  if (blocks_.empty() || block_size_ - block_used_ < size) {
    const std::size_t next = blocks_.empty()
                                 ? kFirstBlockSize
                                 : std::min(kMaxBlockSize, 2 * block_size_);
    block_size_ = std::max(next, size);
    // Uninitialised on purpose: only written bytes are ever read.
    blocks_.push_back(std::unique_ptr<char[]>(new char[block_size_]));
    block_used_ = 0;
  }
  char* const start = blocks_.back().get() + block_used_;
  char* out = PutVarint(start, cell_total_);
  out = PutVarint(out, texts.size());
  for (const std::string_view text : texts) {
    out = PutVarint(out, text.size());
    if (!text.empty()) {
      std::memcpy(out, text.data(), text.size());
    }
    out += text.size();
  }
  block_used_ += size;
  row_starts_.push_back(start);
  cell_total_ += texts.size();

  rows_footprint_ += footprint;
  if (column_bytes_.size() < cell_bytes_.size()) {
    column_bytes_.resize(cell_bytes_.size(), 0);
  }
  for (std::size_t i = 0; i < cell_bytes_.size(); ++i) {
    if (cell_bytes_[i] > column_bytes_[i]) {
      column_bytes_total_ += cell_bytes_[i] - column_bytes_[i];
      column_bytes_[i] = cell_bytes_[i];
    }
  }
}

bool TextTable::AddRowTextsWithin(std::span<const std::string_view> texts,
                                  std::uint64_t limit) {
  const std::size_t stored = StoredSize(texts);
  const std::uint64_t row = RowFootprint(texts, stored, cell_bytes_);
  std::uint64_t total = column_bytes_total_;
  for (std::size_t i = 0; i < cell_bytes_.size(); ++i) {
    const std::uint64_t before =
        i < column_bytes_.size() ? column_bytes_[i] : 0;
    total += std::max(before, cell_bytes_[i]) - before;
  }
  const std::size_t columns = std::max(column_bytes_.size(), texts.size());
  if (kFixedFootprint + rows_footprint_ + row + LineBytes(total, columns) >
      limit) {
    return false;
  }
  StoreRow(texts, stored, row);
  return true;
}

std::uint64_t TextTable::Footprint() const {
  return kFixedFootprint + rows_footprint_ +
         LineBytes(column_bytes_total_, column_bytes_.size());
}

void TextTable::AddRowTexts(std::initializer_list<std::string_view> texts) {
  AddRowTexts(std::span<const std::string_view>(texts.begin(), texts.size()));
}

PreparedTable TextTable::PrepareTable() const {
  PreparedTable table;
  table.row_count_ = row_starts_.size();
  table.row_starts_ = &row_starts_;
  table.widths_.resize(cell_total_);

  table.header.base_ = header_text_.data();
  table.header.ends_ = header_ends_.data();
  table.header.widths_ = header_widths_.data();
  table.header.line_count_ = header_line_count_;
  table.header.cell_count_ = header_cell_count_;

  // The widest cell of each column, paddings not yet counted.
  std::vector<std::size_t> widest(header_cell_count_, 0);
  const auto widen = [&widest](std::size_t column, std::size_t width) {
    if (column >= widest.size()) {
      widest.resize(column + 1, 0);
    }
    widest[column] = std::max(widest[column], width);
  };
  for (std::size_t line = 0; line < table.header.LineCount(); ++line) {
    for (std::size_t cell = 0; cell < table.header.CellCount(); ++cell) {
      widen(cell, table.header.Width(line, cell));
    }
  }

  std::vector<std::string> texts;  // reused for rows that need the side buffer
  std::vector<std::size_t> row_widths;  // reused for every row
  for (std::size_t row = 0; row < row_starts_.size(); ++row) {
    const char* in = row_starts_[row];
    const std::size_t first_cell = GetVarint(in);
    const std::size_t count = GetVarint(in);
    const char* const cells = in;
    // The common row holds no tab and no line feed: its texts are its single
    // cell line, read in place, and measured in the same pass that looks for
    // tabs and line feeds.
    row_widths.clear();
    bool plain = true;
    for (std::size_t cell = 0; cell < count; ++cell) {
      const std::string_view text = GetCell(in);
      if (IsPrintableAscii(text)) {
        row_widths.push_back(text.size());
      } else if (HoldsTabOrLineFeed(text)) {
        plain = false;
        break;
      } else {
        row_widths.push_back(TextWidth(text));
      }
    }
    in = cells;
    if (plain) {
      std::uint8_t* widths = table.widths_.data() + first_cell;
      for (std::size_t cell = 0; cell < count; ++cell) {
        widths[cell] = StoredWidth(row_widths[cell]);
        widen(cell, row_widths[cell]);
      }
      continue;
    }
    texts.clear();
    for (std::size_t cell = 0; cell < count; ++cell) {
      texts.push_back(ExpandTabs(GetCell(in)));
    }
    const std::size_t first_side_cell = table.side_ends_.size();
    const std::size_t line_count = AppendGrid(
        texts, table.side_text_, table.side_ends_, table.side_widths_);
    table.side_rows_.push_back({row, first_side_cell, line_count, count});
    const CellGrid grid = table.Row(row);
    for (std::size_t line = 0; line < line_count; ++line) {
      for (std::size_t cell = 0; cell < count; ++cell) {
        widen(cell, grid.Width(line, cell));
      }
    }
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
