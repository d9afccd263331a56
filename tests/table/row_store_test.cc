#include "table/row_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/cell_grid.h"
#include "table/table_budget.h"
#include "tests/support/grid_lines.h"

namespace kelvara {
namespace {

using testing::GridLines;
using testing::Lines;

// Packs a row of texts as wide as they are long.
void AddPlain(RowStore& store, std::span<const std::string_view> texts) {
  const std::vector<std::size_t> widths = [&] {
    std::vector<std::size_t> w;
    for (const std::string_view text : texts) {
      w.push_back(text.size());
    }
    return w;
  }();
  const RowStore::PackedRow row{texts, widths, {}};
  ASSERT_TRUE(store.AddPackedIf(row, [](std::uint64_t) { return true; }));
}

void AddPlain(RowStore& store, std::initializer_list<std::string_view> texts) {
  AddPlain(store,
           std::span<const std::string_view>(texts.begin(), texts.size()));
}

// A row refused stores nothing and leaves nothing that a later row picks up,
// in the last block's free room as when it would start a block; the cost it
// is asked about is what its bytes take.
TEST(RowStore, ARefusedRowLeavesNothingBehind) {
  const std::string big(RowStore::kMaxBlockRoom, 'B');
  const std::string_view a_texts[] = {"USD", "7.10"};
  const std::string_view b_texts[] = {"EUR", "8.20"};
  const std::string_view big_texts[] = {big};
  const std::size_t widths[] = {3, 4};
  const std::size_t big_widths[] = {big.size()};
  const RowStore::PackedRow a{a_texts, widths, {}};
  const RowStore::PackedRow b{b_texts, widths, {}};
  const RowStore::PackedRow large{big_texts, big_widths, {}};
  RowStore store;
  const auto refuse = [](std::uint64_t) { return false; };
  EXPECT_FALSE(store.AddPackedIf(a, refuse));  // no block yet
  EXPECT_EQ(store.RowCount(), 0u);
  std::uint64_t asked = 0;
  ASSERT_TRUE(store.AddPackedIf(b, [&](std::uint64_t cost) {
    asked = cost;
    return true;
  }));
  // A new block's first row: no room left behind, only its offset, counted
  // twice.
  EXPECT_EQ(asked, store.PackedSize(b) + 8);
  EXPECT_FALSE(store.AddPackedIf(a, refuse));      // would fit the block
  EXPECT_FALSE(store.AddPackedIf(large, refuse));  // would start one
  AddPlain(store, {"JPY", "0.05"});
  ASSERT_EQ(store.RowCount(), 2u);
  EXPECT_EQ(GridLines(store.Row(0)), (Lines{{"EUR", "8.20"}}));
  EXPECT_EQ(GridLines(store.Row(1)), (Lines{{"JPY", "0.05"}}));
}

// Rows prepared on the side and packed rows are numbered together, in the
// order they were added; a dropped row leaves no trace.
TEST(RowStore, KeepsPackedAndPreparedRowsInTheOrderAdded) {
  RowStore store;
  RowMeasure measure;
  const auto prepare = [&](const std::vector<std::string>& texts) {
    measure.Clear(0, texts.size());
    store.Prepare(texts, measure);
  };
  AddPlain(store, {"a", "b"});
  prepare({"dropped", "x"});
  store.DropPrepared();
  prepare({"c\nd", "e"});
  store.AddPrepared(2, measure.line_count);
  AddPlain(store, {"f", "g"});
  prepare({"h", "i"});
  store.AddPrepared(2, measure.line_count);
  prepare({"j\n\nk", ""});
  store.AddPrepared(2, measure.line_count);
  AddPlain(store, {"l", "m"});

  const Lines want[] = {
      {{"a", "b"}}, {{"c", "e"}, {"d", ""}},          {{"f", "g"}},
      {{"h", "i"}}, {{"j", ""}, {"", ""}, {"k", ""}}, {{"l", "m"}},
  };
  ASSERT_EQ(store.RowCount(), std::size(want));
  for (std::size_t r = 0; r < std::size(want); ++r) {
    EXPECT_EQ(GridLines(store.Row(r)), want[r]) << "row " << r;
  }
  EXPECT_EQ(store.Row(1).Width(0, 0), 1u);
  EXPECT_EQ(store.Row(1).Width(1, 1), 0u);
}

// A row's grid stays valid while rows are added after it, across blocks of
// every size and a row larger than the largest block; a text inside the lent
// one is read from there.
TEST(RowStore, KeepsEveryRowInPlaceWhileRowsAreAdded) {
  const std::string lent = "USD 7.10 EUR";
  const std::string_view usd = std::string_view(lent).substr(0, 3);
  RowStore store;
  store.Lend(lent);
  AddPlain(store, {usd, "first"});
  const CellGrid first = store.Row(0);
  const std::string large(RowStore::kMaxBlockRoom + 1000, 'L');
  constexpr std::size_t kRows = 200'000;  // several blocks of the largest size
  std::vector<std::string> numbers;
  for (std::size_t i = 1; i < kRows; ++i) {
    numbers.push_back(std::to_string(i));
    if (i == kRows / 2) {
      AddPlain(store, {large});
    } else {
      AddPlain(store, {usd, numbers.back()});
    }
  }
  ASSERT_EQ(store.RowCount(), kRows);
  EXPECT_EQ(GridLines(first), (Lines{{"USD", "first"}}));
  EXPECT_EQ(first.Text(0, 0).data(), usd.data());
  std::size_t wrong = 0;
  for (std::size_t i = 1; i < kRows && wrong < 5; ++i) {
    const Lines want =
        i == kRows / 2 ? Lines{{large}} : Lines{{"USD", numbers[i - 1]}};
    if (GridLines(store.Row(i)) != want) {
      ADD_FAILURE() << "row " << i;
      ++wrong;
    }
  }
}

// The room a row leaves unused for good is none while it fits the last
// block, and the last block's free room when it starts a block.
TEST(RowStore, CountsTheRoomARowLeavesBehindOnlyWhenItStartsABlock) {
  RowStore store;
  EXPECT_EQ(store.RoomLeftBehind(100), 0u);  // no block yet
  AddPlain(store, {"x"});
  EXPECT_EQ(store.RoomLeftBehind(100), 0u);
  const std::size_t behind = store.RoomLeftBehind(RowStore::kMaxBlockRoom);
  EXPECT_GT(behind, 0u);
  EXPECT_LT(behind, RowStore::kMaxBlockRoom);
  const std::string big(RowStore::kMaxBlockRoom, 'b');
  AddPlain(store, {big});
  // The big row took a block of its own, which it fills.
  EXPECT_EQ(store.RoomLeftBehind(1), 0u);
  EXPECT_EQ(GridLines(store.Row(1)), (Lines{{big}}));
}

}  // namespace
}  // namespace kelvara
