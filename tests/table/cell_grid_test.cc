#include "table/cell_grid.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/packed_cells.h"
#include "table/table_budget.h"
#include "tests/support/grid_lines.h"

namespace kelvara {
namespace {

using testing::GridLines;

// Widths of 255 and more are kept beside the bytes; cutting the list back
// drops those beyond the cut, so that a width pushed later is the one read.
TEST(CellWidths, KeepsEveryWidthExactlyAcrossATruncate) {
  CellWidths widths;
  const std::size_t pushed[] = {0, 254, 255, 256, 1000, 3};
  for (const std::size_t width : pushed) {
    widths.Push(width);
  }
  ASSERT_EQ(widths.size(), std::size(pushed));
  for (std::size_t i = 0; i < std::size(pushed); ++i) {
    EXPECT_EQ(widths.At(i), pushed[i]) << "index " << i;
  }
  widths.Truncate(3);
  widths.Push(7);
  widths.Push(300);
  const std::size_t want[] = {0, 254, 255, 7, 300};
  ASSERT_EQ(widths.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(widths.At(i), want[i]) << "index " << i;
  }
}

// Texts are cut at their line feeds into a grid of lines, a missing line
// an empty cell; each cell line is measured into the row's measure, and a
// line after the first counts as drawn only when it holds a byte.
TEST(AppendCellLines, CutsTextsIntoLinesAndMeasuresEachOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> lines;
    std::vector<std::size_t> widest;
    std::size_t drawn_lines;
  };
  const Case cases[] = {
      {"one line", {"ab", "美元"}, {{"ab", "美元"}}, {2, 4}, 1},
      {"a missing line is empty",
       {"a\nbbb", "c", ""},
       {{"a", "c", ""}, {"bbb", "", ""}},
       {3, 1, 0},
       2},
      {"lines with no byte are not drawn",
       {"a\n\n", "b"},
       {{"a", "b"}, {"", ""}, {"", ""}},
       {1, 1},
       1},
      {"a space is a byte", {"\n \n"}, {{""}, {" "}, {""}}, {1}, 2},
      {"no texts", {}, {{}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedCells cells;
    cells.text = "kept";  // an earlier row's cell
    cells.ends.push_back(4);
    cells.widths.Push(4);
    RowMeasure measure;
    measure.Clear(0, c.texts.size());
    EXPECT_EQ(AppendCellLines(c.texts, cells, measure), c.lines.size());
    EXPECT_EQ(measure.line_count, c.lines.size());
    EXPECT_EQ(measure.widest, c.widest);
    EXPECT_EQ(measure.drawn_lines, c.drawn_lines);
    const CellGrid grid =
        CellGrid::Listed(cells, 1, c.lines.size(), c.texts.size(), false);
    EXPECT_EQ(GridLines(grid), c.lines);
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
      for (std::size_t i = 0; i < c.texts.size(); ++i) {
        EXPECT_EQ(grid.Width(n, i),
                  c.lines[n][i] == "美元" ? 4u : c.lines[n][i].size());
      }
    }
    EXPECT_EQ(GridLines(CellGrid::Listed(cells, 0, 1, 1, false)),
              (std::vector<std::vector<std::string>>{{"kept"}}));
    cells.Truncate(1);
    EXPECT_EQ(cells.text, "kept");
    EXPECT_EQ(cells.widths.size(), 1u);
  }
}

// A packed row is read cell by cell, in any order, and a cell joined from
// pieces keeps the text a caller viewed while other cells are read.
TEST(CellGrid, ReadsAPackedRowInAnyOrder) {
  const std::string lent = "2026-12-16 xx 09:00:00 United States Dollar";
  const std::string_view all = lent;
  const std::string_view date_time[] = {all.substr(0, 10), " ",
                                        all.substr(14, 8)};
  const std::string_view dollar[] = {all.substr(23, 20), "!"};
  struct Spec {
    std::string text;
    std::size_t width;
    std::span<const std::string_view> pieces;
  };
  const Spec specs[] = {
      {"2026-12-16 09:00:00", 19, date_time},
      {"\x1b[1mx", 1, {}},
      {"United States Dollar!", 21, dollar},
  };
  std::vector<char> row(64);
  packed::CellWriter writer(lent);
  char* out = row.data();
  for (const Spec& spec : specs) {
    out = writer.Put(out, spec.text, spec.width, spec.pieces);
  }
  const CellGrid grid = CellGrid::Packed(row.data(), 3, lent.data(), false);
  ASSERT_EQ(grid.LineCount(), 1u);
  ASSERT_EQ(grid.CellCount(), 3u);
  // Both joined cells are stored as their pieces.
  const std::string_view last = grid.Text(0, 2);
  EXPECT_EQ(grid.Width(0, 0), 19u);
  EXPECT_EQ(grid.Width(0, 1), 1u);
  EXPECT_EQ(last, "United States Dollar!");
  EXPECT_EQ(grid.Text(0, 1), "\x1b[1mx");
  EXPECT_EQ(grid.Text(0, 0), "2026-12-16 09:00:00");
  std::string joined;
  std::size_t i = 0;
  grid.ForEachCell(0, joined, [&](std::string_view text, std::size_t width) {
    EXPECT_EQ(text, specs[i].text) << "cell " << i;
    EXPECT_EQ(width, specs[i].width) << "cell " << i;
    ++i;
  });
  EXPECT_EQ(i, 3u);
}

}  // namespace
}  // namespace kelvara
