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

// What AppendGrid measured of a grid: the widest cell line of each column,
// the lines a row's grid draws (its first, and each later one that holds a
// byte), and the bytes (DrawnTextBytes) and widths of its cell texts.
struct GridMeasure {
  std::size_t first_cell = 0;  // where a side row's grid starts
  std::size_t text_start = 0;  // in the side buffers
  std::size_t line_count = 1;
  std::vector<std::size_t> widest;
  std::size_t drawn_lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t widths = 0;
};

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

// A row's share of a table's footprint: its `stored` bytes in a block, its
// start, and what preparing it adds. For a plain row that is a byte of width
// per cell. A row that holds a tab or a line feed is prepared into the side
// buffers: its expanded text and the end and width of each of its cell lines,
// counted twice for the growth of the buffers, plus the copies made on the
// way. Tabs count at the widest tab width. The bytes of each cell once
// expanded go to `cell_bytes`.
std::uint64_t RowFootprint(std::span<const std::string_view> texts,
                           std::size_t stored, bool plain,
                           std::vector<std::uint64_t>& cell_bytes) {
  const std::uint64_t bytes = stored + 2 * sizeof(const char*) + texts.size();
  cell_bytes.resize(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cell_bytes[i] = texts[i].size();
  }
  if (plain) {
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

// The bytes a cell text of `width` columns adds to its field beyond the
// column's width less `width`: its own bytes, and for a text of one control
// byte, which counts a column alone but none inside the field, the space
// that fills the field up to the column.
std::uint64_t DrawnTextBytes(std::string_view text, std::size_t width) {
  if (text.size() != 1 || IsPrintableAscii(text)) {
    return text.size();
  }
  const std::string field = std::string(PreparedTable::kLeftPadding)
                                .append(text)
                                .append(PreparedTable::kRightPadding);
  const std::size_t padding =
      PreparedTable::kLeftPadding.size() + PreparedTable::kRightPadding.size();
  const std::size_t field_width = TextWidth(field);
  return 1 +
         (width + padding > field_width ? width + padding - field_width : 0);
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
// least 1. One pass over each text to cut it, one to measure each cell line.
std::size_t AppendGrid(const std::vector<std::string>& texts,
                       std::string& text_out,
                       std::vector<std::size_t>& ends_out,
                       std::vector<std::uint8_t>& widths_out,
                       GridMeasure& measure) {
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
  measure.widest.assign(texts.size(), 0);
  for (std::size_t n = 0; n < line_count; ++n) {
    bool holds_text = n == 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view cell =
          n < lines[i].size() ? lines[i][n] : std::string_view();
      const std::size_t width = TextWidth(cell);
      text_out.append(cell);
      ends_out.push_back(text_out.size());
      widths_out.push_back(StoredWidth(width));
      measure.widest[i] = std::max(measure.widest[i], width);
      measure.bytes += DrawnTextBytes(cell, width);
      measure.widths += width;
      holds_text = holds_text || !cell.empty();
    }
    measure.drawn_lines += holds_text ? 1 : 0;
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

std::size_t PreparedTable::RowCount() const {
  return rows_ == nullptr ? 0 : rows_->row_starts_.size();
}

CellGrid PreparedTable::Row(std::size_t row) const {
  return rows_->RowGrid(row);
}

CellGrid TextTable::RowGrid(std::size_t row) const {
  CellGrid grid;
  const char* in = row_starts_[row];
  if (in != nullptr) {
    grid.widths_ = widths_.data() + GetVarint(in);
    grid.cell_count_ = GetVarint(in);
    grid.packed_ = in;
    grid.line_count_ = 1;
    return grid;
  }
  const auto side = std::lower_bound(
      side_rows_.begin(), side_rows_.end(), row,
      [](const SideRow& s, std::size_t r) { return s.row < r; });
  grid.base_ = side_text_.data();
  grid.ends_ = side_ends_.data() + side->first_cell;
  grid.begin_ = side->first_cell == 0 ? 0 : side_ends_[side->first_cell - 1];
  grid.widths_ = side_widths_.data() + side->first_cell;
  grid.line_count_ = side->line_count;
  grid.cell_count_ = side->cell_count;
  return grid;
}

TextTable::TextTable(std::ostream& out)
    : out_(out), row_measure_(std::make_unique<GridMeasure>()) {}

TextTable::~TextTable() = default;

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
  GridMeasure measure;
  header_line_count_ =
      AppendGrid(prepared, header_text_, header_ends_, header_widths_, measure);
  header_widest_ = std::move(measure.widest);
  header_bytes_ = measure.bytes;
  header_text_widths_ = measure.widths;
  // The widest of each column, afresh: the earlier header no longer counts.
  widest_.assign(std::max(header_widest_.size(), row_widest_.size()), 0);
  widest_total_ = 0;
  for (std::size_t c = 0; c < widest_.size(); ++c) {
    widest_[c] = std::max(c < header_widest_.size() ? header_widest_[c] : 0,
                          c < row_widest_.size() ? row_widest_[c] : 0);
    widest_total_ += widest_[c];
  }
}

void TextTable::SetHeaderTexts(std::initializer_list<std::string_view> texts) {
  SetHeaderTexts(
      std::span<const std::string_view>(texts.begin(), texts.size()));
}

bool TextTable::MeasurePlainRow(std::span<const std::string_view> texts) {
  // One pass over each text: it is measured as it is looked at for a tab or a
  // line feed.
  GridMeasure& measure = *row_measure_;
  measure.widest.clear();
  measure.line_count = 1;
  measure.drawn_lines = 1;
  measure.bytes = 0;
  measure.widths = 0;
  for (const std::string_view text : texts) {
    std::size_t width = text.size();
    if (!IsPrintableAscii(text)) {
      if (HoldsTabOrLineFeed(text)) {
        return false;
      }
      width = TextWidth(text);
    }
    measure.widest.push_back(width);
    measure.bytes +=
        text.size() == 1 ? DrawnTextBytes(text, width) : text.size();
    measure.widths += width;
  }
  return true;
}

void TextTable::AddRowTexts(std::span<const std::string_view> texts) {
  const RowAdded added =
      AddRowTextsWithin(texts, std::numeric_limits<std::uint64_t>::max(),
                        std::numeric_limits<std::uint64_t>::max());
  (void)added;  // always stored: no bound to pass
}

std::size_t TextTable::StoredSize(
    std::span<const std::string_view> texts) const {
  std::size_t size = VarintSize(cell_total_) + VarintSize(texts.size());
  for (const std::string_view text : texts) {
    size += VarintSize(text.size()) + text.size();
  }
  return size;
}

void TextTable::StoreRow(std::span<const std::string_view> texts, bool plain,
                         std::size_t stored, std::uint64_t footprint,
                         const GridMeasure& measure) {
  if (plain) {
    StorePackedRow(texts, stored, measure.widest);
  } else {
    side_rows_.push_back({row_starts_.size(), measure.first_cell,
                          measure.line_count, texts.size()});
    row_starts_.push_back(nullptr);
  }
  // The row's columns widen the table's, grown once to hold them.
  const std::size_t cells = measure.widest.size();
  if (widest_.size() < cells) {
    widest_.resize(cells, 0);
  }
  if (row_widest_.size() < cells) {
    row_widest_.resize(cells, 0);
  }
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t width = measure.widest[i];
    row_widest_[i] = std::max(row_widest_[i], width);
    if (width > widest_[i]) {
      widest_total_ += width - widest_[i];
      widest_[i] = width;
    }
  }
  row_lines_ += measure.drawn_lines;
  text_bytes_ += measure.bytes;
  text_widths_ += measure.widths;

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

void TextTable::StorePackedRow(std::span<const std::string_view> texts,
                               std::size_t size,
                               const std::vector<std::size_t>& widths) {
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
  const std::size_t first_width = widths_.size();
  widths_.resize(first_width + texts.size());
  std::uint8_t* const stored_widths = widths_.data() + first_width;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    out = PutVarint(out, text.size());
    if (!text.empty()) {
      std::memcpy(out, text.data(), text.size());
    }
    out += text.size();
    stored_widths[i] = StoredWidth(widths[i]);
  }
  block_used_ += size;
  row_starts_.push_back(start);
  cell_total_ += texts.size();
}

void TextTable::PrepareSideRow(std::span<const std::string_view> texts,
                               GridMeasure& measure) {
  std::vector<std::string> expanded;
  expanded.reserve(texts.size());
  for (const std::string_view text : texts) {
    expanded.push_back(ExpandTabs(text));
  }
  measure = GridMeasure();
  measure.first_cell = side_ends_.size();
  measure.text_start = side_text_.size();
  measure.line_count =
      AppendGrid(expanded, side_text_, side_ends_, side_widths_, measure);
}

void TextTable::RollBackSideRow(const GridMeasure& measure) {
  side_text_.resize(measure.text_start);
  side_ends_.resize(measure.first_cell);
  side_widths_.resize(measure.first_cell);
}

TextTable::RowAdded TextTable::AddRowTextsWithin(
    std::span<const std::string_view> texts, std::uint64_t limit,
    std::uint64_t drawn_limit) {
  const bool plain = MeasurePlainRow(texts);
  const std::size_t stored = StoredSize(texts);
  const std::uint64_t row = RowFootprint(texts, stored, plain, cell_bytes_);
  std::uint64_t total = column_bytes_total_;
  for (std::size_t i = 0; i < cell_bytes_.size(); ++i) {
    const std::uint64_t before =
        i < column_bytes_.size() ? column_bytes_[i] : 0;
    total += std::max(before, cell_bytes_[i]) - before;
  }
  const std::size_t columns = std::max(column_bytes_.size(), texts.size());
  if (row > limit ||
      kFixedFootprint + rows_footprint_ + LineBytes(total, columns) >
          limit - row) {
    return RowAdded::kBeyondFootprint;
  }
  GridMeasure& measure = *row_measure_;
  if (!plain) {
    PrepareSideRow(texts, measure);
  }
  if (DrawnSizeWith(&measure) > drawn_limit) {
    if (!plain) {
      RollBackSideRow(measure);
    }
    return RowAdded::kBeyondDrawnSize;
  }
  StoreRow(texts, plain, stored, row, measure);
  return RowAdded::kStored;
}

std::uint64_t TextTable::Footprint() const {
  return kFixedFootprint + rows_footprint_ +
         LineBytes(column_bytes_total_, column_bytes_.size());
}

std::uint64_t TextTable::DrawnSize() const { return DrawnSizeWith(nullptr); }

std::uint64_t TextTable::DrawnSizeWith(const GridMeasure* row) const {
  std::uint64_t columns = widest_.size();
  std::uint64_t widest_total = widest_total_;
  std::uint64_t lines = header_line_count_ + row_lines_;
  std::uint64_t bytes = header_bytes_ + text_bytes_;
  std::uint64_t widths = header_text_widths_ + text_widths_;
  bool any_row = !row_starts_.empty();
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
  const std::uint64_t padding =
      PreparedTable::kLeftPadding.size() + PreparedTable::kRightPadding.size();
  const std::uint64_t line = 2 + columns + widest_total + columns * padding;
  lines += any_row ? 3 : 2;
  return lines * line + bytes - widths;
}

void TextTable::AddRowTexts(std::initializer_list<std::string_view> texts) {
  AddRowTexts(std::span<const std::string_view>(texts.begin(), texts.size()));
}

PreparedTable TextTable::PrepareTable() const {
  PreparedTable table;
  table.rows_ = this;
  table.header.base_ = header_text_.data();
  table.header.ends_ = header_ends_.data();
  table.header.widths_ = header_widths_.data();
  table.header.line_count_ = header_line_count_;
  table.header.cell_count_ = header_cell_count_;
  const std::size_t padding = TextWidth(PreparedTable::kLeftPadding) +
                              TextWidth(PreparedTable::kRightPadding);
  table.column_count = widest_.size();
  table.column_widths.reserve(widest_.size());
  for (const std::size_t width : widest_) {
    // Every column holds at least one cell, so every width counts both
    // paddings.
    table.column_widths.push_back(std::max<std::size_t>(width + padding, 1));
  }
  return table;
}

}  // namespace kelvara
