#include "table/text_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "table/draw_table.h"
#include "table/row_store.h"
#include "table/tab_columns.h"
#include "table/width_mode.h"
#include "tests/support/grid_lines.h"

namespace kelvara {
namespace {

using testing::GridLines;
using testing::Lines;

const std::string kLongText(300, 'x');

// A table with the given header and rows, prepared.
class Prepared {
 public:
  Prepared(const std::vector<std::string_view>& header,
           const std::vector<std::vector<std::string_view>>& rows)
      : table_(out_) {
    table_.SetHeaderTexts(header);
    for (const auto& row : rows) {
      table_.AddRowTexts(row);
    }
    prepared_ = table_.PrepareTable();
  }
  const PreparedTable& get() const { return prepared_; }

 private:
  std::ostringstream out_;
  TextTable table_;
  PreparedTable prepared_;
};

TEST(PrepareTable, FixesColumnCountAndWidthsFromHeaderAndAllRows) {
  struct Case {
    const char* name;
    std::vector<std::string_view> header;
    std::vector<std::vector<std::string_view>> rows;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"the report's header alone",
       {"币种", "代码", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价",
        "发布时间"},
       {},
       {6, 6, 12, 12, 12, 12, 10}},
      {"worked example",
       {"CODE", "NAME", "RATE"},
       {{"USD", "美元现钞", "710.5"}, {"JPY", "Yen", "4.65"}},
       {6, 10, 7}},
      {"empty texts everywhere give width 2", {"", "A"}, {{"", ""}}, {2, 3}},
      {"short row leaves other widths alone", {"AB", "CD"}, {{"x"}}, {4, 4}},
      {"long row adds columns", {"A"}, {{"a", "bcd", "ef"}}, {3, 5, 4}},
      {"very long text widens its column",
       {"A"},
       {{std::string_view("0123456789012345678901234567890123456789")}},
       {42}},
      {"a text too wide for the kept widths is measured again",
       {"A"},
       {{kLongText}},
       {kLongText.size() + 2}},
      {"spaces around a row text are kept", {"A"}, {{" x "}}, {5}},
      {"every line of a multi-line cell counts, dropped ones too",
       {"A"},
       {{"a\nlonger line\n"}},
       {13}},
      {"header is trimmed and title-formatted before measuring",
       {"  cash_buy\t"},
       {},
       {10}},
      {"carriage return stays in the cell and is measured",
       {"A"},
       {{"ab\rc"}},
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p(c.header, c.rows);
    EXPECT_EQ(p.get().column_count, c.want.size());
    EXPECT_EQ(p.get().column_widths, c.want);
  }
}

TEST(PrepareTable, ExpandsEachTabToTabWidthSpacesNotToTabStops) {
  struct Case {
    int tab_width;
    std::vector<std::string_view> header;
    std::vector<std::string_view> row;
    Lines want_header;
    Lines want_row;
    std::vector<std::size_t> want_widths;
  };
  const Case cases[] = {
      {8, {"A"}, {"a\tb"}, {{"A"}}, {{"a        b"}}, {12}},
      {4, {"A"}, {"\tab\t\n\tc"}, {{"A"}}, {{"    ab    "}, {"    c"}}, {12}},
      {2, {"x\ty"}, {"1"}, {{"X Y"}}, {{"1"}}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab_width);
    const ScopedTabColumnsForTesting tab(c.tab_width);
    const Prepared p(c.header, {c.row});
    EXPECT_EQ(GridLines(p.get().header), c.want_header);
    EXPECT_EQ(GridLines(p.get().Row(0)), c.want_row);
    EXPECT_EQ(p.get().column_widths, c.want_widths);
  }
}

TEST(PrepareTable, SplitsRowTextsAtLineFeedsIntoGridLines) {
  struct Case {
    const char* name;
    std::vector<std::string_view> row;
    Lines want;
  };
  const Case cases[] = {
      {"one line, used as given",
       {"美元", " USD ", ""},
       {{"美元", " USD ", ""}}},
      {"a cell of two lines", {"a\nb", "c"}, {{"a", "c"}, {"b", ""}}},
      {"a cell of three lines",
       {"x", "1\n2\n3"},
       {{"x", "1"}, {"", "2"}, {"", "3"}}},
      {"trailing line feed gives an empty last line",
       {"a\n", "b"},
       {{"a", "b"}, {"", ""}}},
      {"leading line feed gives an empty first line",
       {"\na", "b"},
       {{"", "b"}, {"a", ""}}},
      {"carriage return stays part of its line", {"a\r\nb"}, {{"a\r"}, {"b"}}},
      {"no texts: one line without cells", {}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p({"H"}, {c.row});
    EXPECT_EQ(GridLines(p.get().Row(0)), c.want);
  }
}

TEST(PrepareTable, KeepsRowsInOrderAroundRowsThatNeededPreparing) {
  const ScopedTabColumnsForTesting tab(3);
  const Prepared p({"H"}, {{"a"}, {"b\nc"}, {"d"}, {"e\tf"}, {"g"}});
  ASSERT_EQ(p.get().RowCount(), 5u);
  EXPECT_EQ(GridLines(p.get().Row(0)), (Lines{{"a"}}));
  EXPECT_EQ(GridLines(p.get().Row(1)), (Lines{{"b"}, {"c"}}));
  EXPECT_EQ(GridLines(p.get().Row(2)), (Lines{{"d"}}));
  EXPECT_EQ(GridLines(p.get().Row(3)), (Lines{{"e   f"}}));
  EXPECT_EQ(GridLines(p.get().Row(4)), (Lines{{"g"}}));
}

TEST(SetHeaderTexts, PreparesTheHeaderUnderTheHeaderRules) {
  struct Case {
    const char* name;
    std::vector<std::string_view> header;
    Lines want;
  };
  const Case cases[] = {
      {"Chinese header unchanged",
       {"币种", "发布时间"},
       {{"币种", "发布时间"}}},
      {"white space trimmed, ideographic space included",
       {"\xE3\x80\x80 币种\t\n", "\xC2\xA0x"},
       {{"币种", "X"}}},
      {"inner tab becomes spaces, then joined as one run", {"a\tb"}, {{"A B"}}},
      {"Latin line feed is dropped by title formatting",
       {"Foo\nBar"},
       {{"FOO BAR"}}},
      {"Chinese line feed splits the header",
       {"币种\n名称", "x"},
       {{"币种", "X"}, {"名称", ""}}},
      {"empty header text", {"", "a"}, {{"", "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p(c.header, {});
    EXPECT_EQ(GridLines(p.get().header), c.want);
  }
}

TEST(AddRowTexts, KeepsItsOwnCopyOfEachRowUnchanged) {
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts({"A"});
  {
    // The table keeps its own copy: the caller's texts may go away.
    std::string text = "  kept \r";
    const std::string_view view = text;
    table.AddRowTexts({view});
    text.assign(text.size(), '#');
  }
  const PreparedTable p = table.PrepareTable();
  EXPECT_EQ(GridLines(p.Row(0)), (Lines{{"  kept \r"}}));
  EXPECT_TRUE(out.str().empty());
}

// A plain text inside the lent text is kept as where it lies there, in any
// order and however far apart; any other text is copied, as without it. The
// table keeps the lent text alive, and its rows cost less for it.
TEST(LendText, KeepsPlainCellsInsideItAsWhereTheyLie) {
  const std::string filler(100'000, '.');
  auto lent = std::make_shared<const std::string>("美元 USD 1.25" + filler +
                                                  "a\tb c\nd");
  const std::string_view all = *lent;
  const std::string_view yuan = all.substr(0, 6);
  const std::string_view usd = all.substr(7, 3);
  const std::string_view rate = all.substr(11, 4);
  const std::string_view far = all.substr(all.size() - 7, 3);   // "a\tb"
  const std::string_view feed = all.substr(all.size() - 3);     // "c\nd"
  const std::string_view dots = all.substr(15, filler.size());  // a big row
  const std::string own = "USD";  // equal to one, but not inside it
  struct Row {
    std::vector<std::string_view> texts;
    Lines want;
    std::vector<bool> in_lent;  // per cell of the first line
  };
  const Row rows[] = {
      {{yuan, usd, rate}, {{"美元", "USD", "1.25"}}, {true, true, true}},
      {{rate, usd, yuan}, {{"1.25", "USD", "美元"}}, {true, true, true}},
      {{rate, dots, usd}, {{"1.25", filler, "USD"}}, {true, true, true}},
      {{own, all.substr(3, 0), usd},
       {{"USD", "", "USD"}},
       {false, false, true}},
      {{usd, far, rate},
       {{"USD", "a        b", "1.25"}},
       {false, false, false}},
      {{feed, usd, rate},
       {{"c", "USD", "1.25"}, {"d", "", ""}},
       {false, false, false}},
  };
  const ScopedTabColumnsForTesting tab_columns(8);
  std::ostringstream lent_out;
  std::ostringstream copied_out;
  TextTable lending(lent_out);
  TextTable copying(copied_out);
  lending.LendText(lent);
  for (TextTable* table : {&lending, &copying}) {
    table->SetHeaderTexts({"A", "B", "C"});
    for (const Row& row : rows) {
      table->AddRowTexts(row.texts);
    }
    // Rows past the first block: their starts are found from the block's.
    for (int i = 0; i < 2000; ++i) {
      table->AddRowTexts({usd, rate, yuan});
    }
  }
  const auto inside = [&](std::string_view text) {
    return !text.empty() && text.data() >= all.data() &&
           text.data() + text.size() <= all.data() + all.size();
  };
  lent.reset();  // the table holds it now
  const PreparedTable p = lending.PrepareTable();
  ASSERT_EQ(p.RowCount(), std::size(rows) + 2000);
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE(::testing::Message() << "row " << r);
    const CellGrid grid = p.Row(r);
    EXPECT_EQ(GridLines(grid), rows[r].want);
    for (std::size_t c = 0; c < grid.CellCount(); ++c) {
      EXPECT_EQ(inside(grid.Text(0, c)), rows[r].in_lent[c]) << "cell " << c;
    }
  }
  EXPECT_EQ(GridLines(p.Row(std::size(rows) + 1999)),
            (Lines{{"USD", "1.25", "美元"}}));
  EXPECT_LT(lending.Footprint(), copying.Footprint());
  DrawTable(lending);
  DrawTable(copying);
  EXPECT_EQ(lent_out.str(), copied_out.str());
}

// A joined cell is measured and shown as its join. The table keeps its head
// and tail as where they lie when both lie in the lent text, and otherwise
// the join, as it keeps a text given whole: the footprint shows which.
TEST(LendText, KeepsAJoinedCellAsItsPartsWhereTheyLie) {
  auto lent =
      std::make_shared<const std::string>("2026-12-16 xx 09:00:00 美元");
  const std::string_view all = *lent;
  const std::string_view date = all.substr(0, 10);
  const std::string_view time = all.substr(14, 8);
  const std::string_view yuan = all.substr(23, 6);
  const std::string own_time(time);  // equal to the lent one, not inside it
  const std::string_view x = "x";
  const std::vector<std::string_view> texts = {"x", "2026-12-16 09:00:00",
                                               "美元!"};
  struct Case {
    const char* name;
    bool lend;
    std::vector<RowCell> cells;
    bool kept_as_parts;
  };
  const Case cases[] = {
      {"both parts lent",
       true,
       {x, RowCell::Joined(date, " ", time), RowCell::Joined(yuan, "!", "")},
       true},
      {"a part of its own",
       true,
       {x, RowCell::Joined(date, " ", own_time),
        RowCell::Joined(yuan, "", "!")},
       false},
      {"nothing lent",
       false,
       {x, RowCell::Joined(date, " ", time), RowCell::Joined(yuan, "!", "")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream joined_out;
    std::ostringstream copied_out;
    TextTable joining(joined_out);
    TextTable copying(copied_out);
    if (c.lend) {
      joining.LendText(lent);
    }
    for (TextTable* table : {&joining, &copying}) {
      table->SetHeaderTexts({"A", "B", "C"});
    }
    ASSERT_EQ(joining.AddRowCellsWithin(c.cells, UINT64_MAX, UINT64_MAX),
              TextTable::RowAdded::kStored);
    copying.AddRowTexts(texts);
    const PreparedTable p = joining.PrepareTable();
    const CellGrid grid = p.Row(0);
    EXPECT_EQ(GridLines(grid), (Lines{{"x", "2026-12-16 09:00:00", "美元!"}}));
    EXPECT_EQ(grid.Width(0, 1), 19u);
    EXPECT_EQ(grid.Width(0, 2), 5u);
    if (c.kept_as_parts) {
      EXPECT_LT(joining.Footprint(), copying.Footprint());
    } else {
      EXPECT_EQ(joining.Footprint(), copying.Footprint());
    }
    DrawTable(joining);
    DrawTable(copying);
    EXPECT_EQ(joined_out.str(), copied_out.str());
  }
}

TEST(AddRowTexts, KeepsEveryRowAcrossStorageBlocks) {
  // Rows are packed into blocks of 4 KiB and up to 2 MiB; these rows fill
  // several, and one of them is larger than the largest block, so it gets a
  // block of its own size, and the blocks after it are of the largest size.
  constexpr std::size_t kRows = 3000;
  constexpr std::size_t kLargeRow = 1000;
  const std::string large(std::size_t{3} << 20, 'y');
  std::vector<std::string> numbers;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kRows; ++i) {
    numbers.push_back(std::to_string(i));
    texts.push_back(i == kLargeRow ? large : std::string(i % 7, 'a') + "币");
  }
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts({"N", "T"});
  for (std::size_t i = 0; i < kRows; ++i) {
    table.AddRowTexts({numbers[i], texts[i]});
  }
  const PreparedTable p = table.PrepareTable();
  ASSERT_EQ(p.RowCount(), kRows);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    const CellGrid grid = p.Row(i);
    const std::size_t text_width =
        i == kLargeRow ? large.size() : i % 7 + 2;  // "币" counts 2
    if (GridLines(grid) != Lines{{numbers[i], texts[i]}} ||
        grid.Width(0, 0) != numbers[i].size() ||
        grid.Width(0, 1) != text_width) {
      ADD_FAILURE() << "row " << i;
      if (++wrong == 5) {
        break;
      }
    }
  }
  EXPECT_EQ(p.column_widths, (std::vector<std::size_t>{6, large.size() + 2}));
}

// A cell's width is measured once, as the cell is added: read back under
// another width mode, where its ambiguous characters would count two columns
// each, every cell keeps the width it had, however wide.
TEST(AddRowTexts, MeasuresEachCellOnceHoweverWide) {
  std::string ambiguous[3];
  const std::size_t counts[3] = {254, 255, 300};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t n = 0; n < counts[i]; ++n) {
      ambiguous[i] += "\u00b1";  // ambiguous: 1 column, or 2 in East Asian mode
    }
  }
  std::ostringstream out;
  TextTable table(out);
  {
    ScopedWidthModeForTesting narrow(WidthMode{false, false});
    table.SetHeaderTexts({"A", "B", "C"});
    table.AddRowTexts({ambiguous[0], ambiguous[1], ambiguous[2]});  // packed
    const std::string split = ambiguous[2] + "\n" + ambiguous[1];
    table.AddRowTexts({split, "x", ambiguous[1]});  // split at the line feed
  }
  ScopedWidthModeForTesting east_asian(WidthMode{true, false});
  const PreparedTable p = table.PrepareTable();
  ASSERT_EQ(p.RowCount(), 2u);
  const CellGrid packed = p.Row(0);
  EXPECT_EQ(packed.Width(0, 0), 254u);
  EXPECT_EQ(packed.Width(0, 1), 255u);
  EXPECT_EQ(packed.Width(0, 2), 300u);
  const CellGrid split = p.Row(1);
  ASSERT_EQ(split.LineCount(), 2u);
  EXPECT_EQ(split.Width(0, 0), 300u);
  EXPECT_EQ(split.Width(1, 0), 255u);
  EXPECT_EQ(split.Width(0, 1), 1u);
  EXPECT_EQ(split.Width(1, 1), 0u);
  EXPECT_EQ(split.Width(0, 2), 255u);
  EXPECT_EQ(p.column_widths, (std::vector<std::size_t>{302, 257, 302}));
}

bool AddWithin(TextTable& table, const std::vector<std::string_view>& row,
               std::uint64_t limit) {
  return table.AddRowTextsWithin(row, limit, UINT64_MAX) ==
         TextTable::RowAdded::kStored;
}

// The footprint counts what a row costs once prepared: a few bytes of a plain
// row, every cell line of a row split at line feeds, every tab at the widest
// tab width. A row that would pass the limit is not stored.
TEST(AddRowTextsWithin, RefusesARowThatWouldTakeTheTableBeyondTheLimit) {
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts({"a", "b"});
  const std::uint64_t empty = table.Footprint();

  ASSERT_TRUE(AddWithin(table, {"xy", "z"}, empty + 1000));
  const std::uint64_t plain = table.Footprint() - empty;
  EXPECT_GE(plain, 3u);
  EXPECT_LE(plain, 100u);

  std::string feeds;
  for (int i = 0; i < 10'000; ++i) {
    feeds += "a\n";
  }
  // 10,001 lines of two cells, each an end, a width and a view at least.
  const std::uint64_t lines_cost =
      std::uint64_t{10'001} * 2 * (sizeof(std::size_t) + 1);
  EXPECT_FALSE(AddWithin(table, {feeds, ""}, table.Footprint() + lines_cost));
  EXPECT_EQ(table.Footprint(), empty + plain);
  const std::string tabs(10'000, '\t');
  const std::uint64_t tabs_cost = std::uint64_t{10'000} * (kMaxTabColumns - 1);
  EXPECT_FALSE(AddWithin(table, {"", tabs}, table.Footprint() + tabs_cost));
  EXPECT_EQ(table.PrepareTable().RowCount(), 1u);

  ASSERT_TRUE(AddWithin(table, {feeds, tabs}, UINT64_MAX));
  EXPECT_GT(table.Footprint(), empty + plain + lines_cost + tabs_cost);
  EXPECT_EQ(table.PrepareTable().RowCount(), 2u);
}

// A table whose rows are let go is a table that never had them: what the rows
// before took (wide columns, lines of tabs and line feeds, blocks of every
// size) counts no more, and the header stays, for the rows after.
TEST(ClearRows, LeavesTheTableAsBeforeItsFirstRow) {
  auto lent = std::make_shared<const std::string>("美元 USD 1.25");
  const std::string_view usd = std::string_view(*lent).substr(7, 3);
  const std::string wide(RowStore::kMaxBlockRoom, 'w');
  const std::vector<std::vector<std::string_view>> before_cases[] = {
      {},
      {{"a", "b"}},
      {{wide, "x"}, {"a\tb", "c\nd"}, {"\x1b[31mred\tx", "\x1b[1mbold"}},
      std::vector<std::vector<std::string_view>>(5000, {"1.25", usd, "美元"}),
  };
  const ScopedTabColumnsForTesting tab_columns(8);
  for (const auto& before : before_cases) {
    SCOPED_TRACE(::testing::Message() << before.size() << " rows before");
    std::ostringstream cleared_out;
    std::ostringstream fresh_out;
    TextTable cleared(cleared_out);
    TextTable fresh(fresh_out);
    for (TextTable* table : {&cleared, &fresh}) {
      table->LendText(lent);
      table->SetHeaderTexts({"币种", "b c"});
    }
    for (const auto& row : before) {
      cleared.AddRowTexts(row);
    }
    cleared.ClearRows();
    cleared.ClearRows();
    EXPECT_EQ(cleared.Footprint(), fresh.Footprint());
    EXPECT_EQ(cleared.DrawnSize(), fresh.DrawnSize());
    for (TextTable* table : {&cleared, &fresh}) {
      table->AddRowTexts({usd, "e\tf"});
      table->AddRowTexts({"g\nh"});
    }
    EXPECT_EQ(cleared.Footprint(), fresh.Footprint());
    EXPECT_EQ(cleared.PrepareTable().RowCount(), 2u);
    DrawTable(cleared);
    DrawTable(fresh);
    EXPECT_EQ(cleared_out.str(), fresh_out.str());
    EXPECT_EQ(cleared.DrawnSize(), cleared_out.str().size());
  }
}

// A row just over half the largest block starts a block of its own, and the
// block before keeps nearly half its room unused for good: the footprint
// counts every block whole. Sixteen rows, so that the room left behind
// outweighs the lines that drawing so wide a cell counts besides.
TEST(AddRowTextsWithin, CountsTheRoomThatARowLeavesUnusedInTheBlockBefore) {
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts({"a"});
  const std::string half(RowStore::kMaxBlockRoom / 2 + 100, 'x');
  constexpr std::size_t kRows = 16;
  for (std::size_t i = 0; i < kRows; ++i) {
    ASSERT_TRUE(AddWithin(table, {half}, UINT64_MAX));
  }
  // The first row fits no block of the doubling ones; every one after it
  // holds a block of the largest size by itself.
  EXPECT_GE(table.Footprint(), (kRows - 1) * RowStore::kMaxBlockRoom);
}

// A wide cell widens every line drawn: its bytes count for the lines too.
TEST(AddRowTextsWithin, CountsTheWidthOfTheLinesDrawn) {
  std::ostringstream out;
  TextTable table(out);
  const std::string wide(100'000, 'x');
  ASSERT_TRUE(AddWithin(table, {wide}, UINT64_MAX));
  const std::uint64_t one = table.Footprint();
  ASSERT_TRUE(AddWithin(table, {"", wide}, UINT64_MAX));
  // The second column's lines add twice its bytes at least, beyond the row.
  EXPECT_GE(table.Footprint() - one, 2 * wide.size() + wide.size());
}

// The drawn size is known before drawing, row by row: the oracle is the bytes
// DrawTable writes for the table as it stands after each row.
TEST(DrawnSize, IsTheSizeOfWhatDrawingWritesAfterEveryRow) {
  struct Case {
    const char* name;
    std::vector<std::string_view> header;
    std::vector<std::vector<std::string_view>> rows;
  };
  const std::string wide(300, 'w');  // too wide for a stored width
  const Case cases[] = {
      {"empty table", {"a", "bb"}, {}},
      {"no columns at all", {}, {{}, {}}},
      {"wide CJK", {"币种", "x"}, {{"美元", "USD"}, {"欧元欧元", ""}}},
      {"multi-line cells and trimmed blank lines",
       {"h"},
       {{"a\nbb\n", "\n\n"}, {"\n", "x\n\ny"}, {"\n\n\n"}}},
      {"tabs", {"t\tab"}, {{"\t", "a\tb\t"}, {"\t\n\t"}}},
      {"one control byte, an escape, an invalid byte",
       {"c"},
       {{"\r", "\x1b", "\x01"},
        {"\x7f", "\xff", "\xe4"},
        {"\x1b[31mred\x1b[0m", "\x1b]8;;u\x07l\x1b]8;;\x07", "\x1b[", "x\r"}}},
      {"more and fewer cells than the header",
       {"a", "b"},
       {{"1", "2", "3", "4"}, {"1"}, {}}},
      {"a header of several lines", {"币种\n名称", " x "}, {{"y"}}},
      {"a cell wider than a stored width", {"w"}, {{wide, "币"}, {"a"}}},
  };
  for (const bool ambiguous_wide : {false, true}) {
    ScopedWidthModeForTesting mode(WidthMode{ambiguous_wide, false});
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << ", ambiguous wide " << ambiguous_wide);
      std::ostringstream out;
      TextTable table(out);
      table.SetHeaderTexts(c.header);
      for (std::size_t n = 0; n <= c.rows.size(); ++n) {
        if (n > 0) {
          table.AddRowTexts(c.rows[n - 1]);
        }
        out.str("");
        DrawTable(table);
        EXPECT_EQ(table.DrawnSize(), out.str().size()) << "after " << n;
      }
    }
  }
}

// A row that would draw past the limit is not stored, whether plain or
// prepared into the side buffers: the table draws as before.
TEST(DrawnSize, ARowBeyondTheDrawnLimitLeavesTheTableAsItWas) {
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts({"a", "b"});
  table.AddRowTexts({"x\ty", "1\n2"});
  DrawTable(table);
  const std::string before = out.str();
  ASSERT_EQ(table.DrawnSize(), before.size());
  for (const std::vector<std::string_view>& row :
       std::vector<std::vector<std::string_view>>{
           {"p"}, {"", "", "q"}, {"s\nt"}, {"\t"}}) {
    EXPECT_EQ(table.AddRowTextsWithin(row, UINT64_MAX, before.size()),
              TextTable::RowAdded::kBeyondDrawnSize);
  }
  const std::vector<std::string_view> empty_row = {"", ""};
  EXPECT_EQ(table.AddRowTextsWithin(empty_row, table.Footprint(), UINT64_MAX),
            TextTable::RowAdded::kBeyondFootprint);
  EXPECT_EQ(table.DrawnSize(), before.size());
  out.str("");
  DrawTable(table);
  EXPECT_EQ(out.str(), before);
  const std::vector<std::string_view> tab_row = {"\tz"};
  EXPECT_EQ(table.AddRowTextsWithin(tab_row, UINT64_MAX, UINT64_MAX),
            TextTable::RowAdded::kStored);
  out.str("");
  DrawTable(table);
  EXPECT_EQ(table.DrawnSize(), out.str().size());
  EXPECT_NE(out.str().find('z'), std::string::npos);
}

}  // namespace
}  // namespace kelvara
