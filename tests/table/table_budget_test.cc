#include "table/table_budget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "table/tab_columns.h"

namespace kelvara {
namespace {

constexpr std::uint64_t kFixed = 1000;

// The measure of a row of one line whose texts are as wide as they are long,
// or `widths` when given.
RowMeasure Measure(const std::vector<std::string_view>& texts,
                   const std::vector<std::size_t>& widths = {}) {
  RowMeasure measure;
  measure.Clear(1, texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    measure.CountCell(i, texts[i],
                      widths.empty() ? texts[i].size() : widths[i]);
  }
  return measure;
}

// Sizes worked out by hand from the lines drawn: each line is a glyph, then
// each column's field (a space, the widest text, a space) and glyph, then a
// line feed; a text that is narrower than its bytes adds the difference.
TEST(TableBudget, DrawnSizeIsTheBytesOfTheLinesDrawn) {
  TableBudget budget(kFixed);
  budget.SetHeader(Measure({"a", "bb"}));
  // "+---+----+", "| a | bb |", "+---+----+": 11 bytes each.
  EXPECT_EQ(budget.DrawnSize(), 3u * 11);
  budget.AddRow(Measure({"xyz", ""}), RowCharge{});
  // Five lines of 13 bytes: the separator below the header comes with rows.
  EXPECT_EQ(budget.DrawnSize(), 5u * 13);
  budget.AddRow(Measure({"\xe7\xbe\x8e\xe5\x85\x83"}, {4}), RowCharge{});
  // "| 美元 |    |": six bytes for four columns.
  EXPECT_EQ(budget.DrawnSize(), 6u * 14 + 2);
  budget.AddRow(Measure({"", "", "c"}), RowCharge{});
  // A row with more cells than the header adds a column to every line.
  EXPECT_EQ(budget.DrawnSize(), 7u * 18 + 2);
  EXPECT_EQ(budget.widest(), (std::vector<std::size_t>{4, 2, 1}));
}

// What a row would add is told before it is added, and the same as adding it
// then gives: the drawn size with it, and whether the footprint stays within
// a limit.
TEST(TableBudget, ToldBeforeARowAsAddingItGives) {
  struct Row {
    std::vector<std::string_view> texts;
    RowCharge charge;
  };
  const Row rows[] = {
      {{"abc", "d"}, {.bytes = 40, .cell_bytes = {3, 1}}},
      {{"a"}, {.bytes = 10, .cell_bytes = {1}}},
      {{"", "", "wide column"}, {.bytes = 100, .cell_bytes = {0, 0, 5000}}},
      {{"x", "yy"}, {.bytes = 25, .cell_bytes = {1, 2}}},
      {{}, {.bytes = 8, .cell_bytes = {}}},
  };
  TableBudget budget(kFixed);
  budget.SetHeader(Measure({"h1", "h2"}));
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    const RowMeasure measure = Measure(rows[r].texts);
    TableBudget with = budget;
    with.AddRow(measure, rows[r].charge);
    EXPECT_EQ(budget.DrawnSize(&measure), with.DrawnSize());
    const std::uint64_t footprint = with.Footprint();
    EXPECT_TRUE(budget.Fits(rows[r].charge, footprint));
    EXPECT_FALSE(budget.Fits(rows[r].charge, footprint - 1));
    EXPECT_GE(footprint, budget.Footprint() + rows[r].charge.bytes);
    budget = with;
  }
  // A row that widens no column adds its charge and nothing else.
  const std::uint64_t before = budget.Footprint();
  budget.AddRow(Measure({"a", "b"}),
                RowCharge{.bytes = 77, .cell_bytes = {1, 1}});
  EXPECT_EQ(budget.Footprint(), before + 77);
}

// The fixed bytes and each row's charge add up; a row is charged as its
// texts are once prepared.
TEST(TableBudget, AddsTheFixedBytesAndEachRowsCharge) {
  TableBudget budget(kFixed);
  budget.SetHeader(Measure({"a"}));
  EXPECT_GE(budget.Footprint(), kFixed);
  EXPECT_LT(budget.Footprint(), kFixed + 100);
  // The first row's column counts in the lines drawn; the rows after it, no
  // wider, add their charges alone.
  budget.AddRow(Measure({"a"}), RowCharge{.bytes = 0, .cell_bytes = {1}});
  const std::uint64_t one_row = budget.Footprint();
  EXPECT_LT(one_row, kFixed + 100);
  budget.AddRow(Measure({"a"}), RowCharge{.bytes = 5000, .cell_bytes = {1}});
  budget.AddRow(Measure({"b"}), RowCharge{.bytes = 7, .cell_bytes = {1}});
  EXPECT_EQ(budget.Footprint(), one_row + 5007);
}

TEST(ChargeRow, ChargesEachCellAsPrepared) {
  const std::uint64_t tab = kMaxTabColumns;
  struct Case {
    const char* name;
    std::vector<std::string_view> texts;
    bool plain;
    bool leaves_state;
    std::vector<std::uint64_t> cell_bytes;
    std::uint64_t line_count;
    bool may_leave_state;
  };
  const Case cases[] = {
      {"plain", {"ab", "\x1b[1m"}, true, false, {2, 4}, 1, false},
      {"plain, leaving state", {"ab", "\x1b[1m"}, true, true, {2, 4}, 1, true},
      {"tabs at the widest",
       {"a\tb", "\t\t"},
       false,
       false,
       {2 + tab, 2 * tab},
       1,
       false},
      {"line feeds", {"x\ny\nz", "\n"}, false, false, {5, 1}, 3, false},
      {"an escape in a prepared row",
       {"\t\x1b"},
       false,
       false,
       {tab + 1},
       1,
       true},
      {"no texts", {}, true, false, {}, 1, false},
  };
  RowCharge charge;
  charge.bytes = 99;
  charge.cell_bytes = {1, 2, 3, 4, 5};  // a longer row's, before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChargeRow(c.texts, c.plain, c.leaves_state, charge);
    EXPECT_EQ(charge.bytes, 0u);
    EXPECT_EQ(charge.cell_bytes, c.cell_bytes);
    std::uint64_t total = 0;
    for (const std::uint64_t bytes : c.cell_bytes) {
      total += bytes;
    }
    EXPECT_EQ(charge.expanded_bytes, total);
    EXPECT_EQ(charge.line_count, c.line_count);
    EXPECT_EQ(charge.may_leave_state, c.may_leave_state);
  }
}

TEST(TableBudget, ARowChargedBeyondTheLimitNeverFits) {
  TableBudget budget(kFixed);
  budget.SetHeader(Measure({"a"}));
  EXPECT_FALSE(budget.Fits(
      RowCharge{.bytes = UINT64_MAX - 1, .cell_bytes = {1}}, UINT64_MAX - 2));
  EXPECT_FALSE(budget.Fits(RowCharge{.bytes = UINT64_MAX, .cell_bytes = {1}},
                           UINT64_MAX));
  EXPECT_TRUE(
      budget.Fits(RowCharge{.bytes = 1, .cell_bytes = {1}}, UINT64_MAX));
}

// A new header replaces the old one's widths and lines; the rows' stay.
TEST(TableBudget, ANewHeaderReplacesTheOld) {
  TableBudget budget(kFixed);
  budget.SetHeader(Measure({"wide header", "x"}));
  budget.AddRow(Measure({"ab", "cde"}), RowCharge{});
  EXPECT_EQ(budget.widest(), (std::vector<std::size_t>{11, 3}));
  RowMeasure two_lines = Measure({"h"});
  two_lines.line_count = 2;
  budget.SetHeader(two_lines);
  EXPECT_EQ(budget.widest(), (std::vector<std::size_t>{2, 3}));
  // Six lines of "| ab | cde |": the header's two, the row's, three borders.
  EXPECT_EQ(budget.DrawnSize(), 6u * 13);
}

}  // namespace
}  // namespace kelvara
