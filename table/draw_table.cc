#include "table/draw_table.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "table/cell_field.h"
#include "table/cell_state.h"
#include "table/text_table.h"
#include "table/text_width.h"

namespace kelvara {
namespace {

void WriteLine(std::ostream& out, const std::string& line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// The top border, the header separator and the bottom border are the same line.
std::string BorderLine(const PreparedTable& table) {
  std::string line(1, kJunctionGlyph);
  for (const std::size_t width : table.column_widths) {
    line.append(width, kHorizontalGlyph);
    line.push_back(kJunctionGlyph);
  }
  line.push_back('\n');
  return line;
}

// Builds content line `line_index` of `grid` into `line`; missing cells are
// empty. `joined` is scratch space for cells stored as pieces, reused from
// line to line.
void BuildContentLine(std::string& line, std::string& joined,
                      const PreparedTable& table, const CellGrid& grid,
                      std::size_t line_index, Alignment alignment) {
  line.clear();
  line.push_back(kVerticalGlyph);
  std::size_t column = 0;
  grid.ForEachCell(
      line_index, joined, [&](std::string_view text, std::size_t width) {
        if (column < table.column_count) {
          AppendCellField(line, text, width, table.column_widths[column],
                          alignment, grid.MayLeaveState());
          line.push_back(kVerticalGlyph);
        }
        ++column;
      });
  for (; column < table.column_count; ++column) {
    AppendCellField(line, std::string_view(), 0, table.column_widths[column],
                    alignment, false);
    line.push_back(kVerticalGlyph);
  }
  line.push_back('\n');
}

// A row line after the first whose cells are all empty (no bytes at all; spaces
// count as content) is left out.
bool IsBlankContinuation(const CellGrid& grid, std::size_t line_index) {
  if (line_index == 0) {
    return false;
  }
  for (std::size_t cell = 0; cell < grid.CellCount(); ++cell) {
    if (!grid.Text(line_index, cell).empty()) {
      return false;
    }
  }
  return true;
}

// Appends the field of `text`, `width` columns wide and followed by
// `closing`, in a column `column_width` wide, which has room for it and both
// paddings.
void AppendFittingField(std::string& line, std::string_view text,
                        std::size_t width, std::string_view closing,
                        std::size_t column_width, Alignment alignment) {
  constexpr std::size_t kPadding = kCellPaddingBytes;
  const std::size_t spare = column_width - kPadding - width;
  std::size_t before = 0;
  std::size_t after = spare;
  if (alignment == Alignment::kCenter) {
    before = spare / 2;  // an odd spare column goes to the right
    after = spare - before;
  }
  // One fill for the whole field, then the paddings and the text in place: a
  // big table appends millions of fields.
  const std::size_t start = line.size();
  line.append(before + kPadding + text.size() + closing.size() + after, ' ');
  char* out = line.data() + start + before;
  out = std::copy(PreparedTable::kLeftPadding.begin(),
                  PreparedTable::kLeftPadding.end(), out);
  out = std::copy(text.begin(), text.end(), out);
  if (!closing.empty()) {  // most texts leave nothing: no call to copy none
    out = std::copy(closing.begin(), closing.end(), out);
  }
  std::copy(PreparedTable::kRightPadding.begin(),
            PreparedTable::kRightPadding.end(), out);
  // The field is as wide as the sum above unless the text is one byte: a text
  // of one byte has a width of its own (a lone carriage return or ESC counts 1,
  // but 0 inside a longer text). Any longer text measures the same inside the
  // field as alone, since spaces neither end an escape sequence nor join a
  // UTF-8 sequence. So a one-byte text's field is measured, and filled with
  // spaces on the right up to the column's width.
  if (text.size() == 1 && !IsPrintableAscii(text)) {
    const std::size_t field_width =
        TextWidth(std::string_view(line).substr(start));
    if (field_width < column_width) {
      line.append(column_width - field_width, ' ');
    }
  }
}

// AppendCellField of a text too wide for its field: cut to fit. A cut keeps the
// sequences before the cut and ends with CutToWidth's reset, which counts as
// any reset does, but a link it kept is still open: the cut text is ended as a
// whole one is. A cut can stop a column short before a wide character; the
// spare space absorbs it.
void AppendCutField(std::string& line, std::string_view text,
                    std::size_t column_width, Alignment alignment) {
  const std::string cut = CutToWidth(
      text, static_cast<std::ptrdiff_t>(column_width - kCellPaddingBytes));
  AppendFittingField(line, cut, TextWidth(cut), ClosingSequences(cut),
                     column_width, alignment);
}

}  // namespace

void AppendCellField(std::string& line, std::string_view text,
                     std::size_t width, std::size_t column_width,
                     Alignment alignment, bool may_leave_state) {
  if (column_width < kCellPaddingBytes) {
    // No room even for the paddings: the field is blank, never wider than the
    // column.
    line.append(column_width, ' ');
    return;
  }
  if (width > column_width - kCellPaddingBytes) {
    AppendCutField(line, text, column_width, alignment);
    return;
  }
  // A whole text is looked at only when its grid says that one of its cells
  // may leave something in force.
  AppendFittingField(
      line, text, width,
      may_leave_state ? ClosingSequences(text) : std::string_view(),
      column_width, alignment);
}

namespace {

// Writes every line of `table` to `out`: top border, header lines, the header
// separator when there is at least one row, the row lines, bottom border. Write
// failures are not detected; the following lines are still written.
void WritePreparedTable(const PreparedTable& table, std::ostream& out) {
  const std::string border = BorderLine(table);
  std::string line;  // reused for every content line
  std::string joined;
  WriteLine(out, border);
  for (std::size_t n = 0; n < table.header.LineCount(); ++n) {
    BuildContentLine(line, joined, table, table.header, n,
                     PreparedTable::kHeaderAlignment);
    WriteLine(out, line);
  }
  if (table.RowCount() > 0) {
    WriteLine(out, border);
  }
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    const CellGrid grid = table.Row(row);
    for (std::size_t n = 0; n < grid.LineCount(); ++n) {
      if (PreparedTable::kTrimRowLines && IsBlankContinuation(grid, n)) {
        continue;
      }
      BuildContentLine(line, joined, table, grid, n,
                       PreparedTable::kRowAlignment);
      WriteLine(out, line);
    }
  }
  WriteLine(out, border);
}

}  // namespace

void DrawTable(const TextTable& table,
               const std::function<void()>& before_first_line) {
  // All rows are prepared and all widths fixed before the first line is
  // written.
  const PreparedTable prepared = table.PrepareTable();
  if (before_first_line) {
    before_first_line();
  }
  WritePreparedTable(prepared, table.out());
}

}  // namespace kelvara
