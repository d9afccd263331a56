/*
 * Checks a bounded width cache, first directly on small WidthMemo objects, then through TextWidth,
 * which uses one memo for the whole process. The TextWidth tests begin by fixing the width mode
 * and clearing that memo, since both outlive a single test. Neither eviction nor concurrent
 * callers may change a returned width.
 */
#include "table/width_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "table/text_width.h"
#include "table/width_mode.h"

namespace kelvara {
namespace {

TEST(WidthMemo, EvictsTheLeastRecentlyUsedEntry) {
  WidthMemo memo(3);
  memo.Insert(0, "a", 1);
  memo.Insert(0, "b", 2);
  memo.Insert(0, "c", 3);
  EXPECT_EQ(memo.Find(0, "a"), 1u);  // "b" is now the least recently used
  memo.Insert(0, "d", 4);
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.Find(0, "b"), std::nullopt);
  EXPECT_EQ(memo.Find(0, "a"), 1u);
  EXPECT_EQ(memo.Find(0, "c"), 3u);
  EXPECT_EQ(memo.Find(0, "d"), 4u);
}

TEST(WidthMemo, KeysByModeAndText) {
  WidthMemo memo(4);
  memo.Insert(0, "\u00b1", 1);
  memo.Insert(1, "\u00b1", 2);
  EXPECT_EQ(memo.Find(0, "\u00b1"), 1u);
  EXPECT_EQ(memo.Find(1, "\u00b1"), 2u);
  // Nothing was inserted under mode 3, so a text known under other modes is still a miss.
  EXPECT_EQ(memo.Find(3, "\u00b1"), std::nullopt);
  memo.Insert(1, "\u00b1", 5);  // replaces, does not duplicate
  EXPECT_EQ(memo.size(), 2u);
  EXPECT_EQ(memo.Find(1, "\u00b1"), 5u);
}

// Texts whose width is known: i copies of "币" (2 columns each) around a
// number, coloured, since texts without escape sequences are measured without
// the memo.
std::string Numbered(std::size_t i) {
  std::string text = "\x1b[31m" + std::to_string(i);  // at most 5 digits
  for (std::size_t k = 0; k < i % 4; ++k) {
    text += "币";
  }
  return text + "\x1b[0m";
}
std::size_t NumberedWidth(std::size_t i) {
  // Escape sequences take no columns: i = 7 gives one digit and three 币, so 1 + 2 * 3 = 7.
  return std::to_string(i).size() + 2 * (i % 4);
}

TEST(TextWidth, StaysRightWhenTheMemoEvicts) {
  ScopedWidthModeForTesting mode({false, false});
  ProcessWidthMemo().Clear();
  const std::size_t count = kWidthMemoCapacity + 1000;
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(TextWidth(Numbered(i)), NumberedWidth(i));
  }
  EXPECT_EQ(ProcessWidthMemo().size(), kWidthMemoCapacity);
  // The first pass used 1000 more distinct texts than the memo holds, so this one meets dropped
  // texts that must be measured again.
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(TextWidth(Numbered(i)), NumberedWidth(i));
  }
  {
    ScopedWidthModeForTesting east_asian({true, false});
    EXPECT_EQ(TextWidth("\u00b1\u00b1"), 4u);
  }
  EXPECT_EQ(TextWidth("\u00b1\u00b1"), 2u);
  const std::string long_text(kWidthMemoMaxTextBytes + 1, 'x');
  EXPECT_EQ(TextWidth(long_text), long_text.size());
}

TEST(TextWidth, GivesTheSameWidthsFromManyThreads) {
  ScopedWidthModeForTesting mode({false, false});
  ProcessWidthMemo().Clear();
  std::vector<std::thread> threads;
  threads.reserve(4);
  // One counter per thread, sized before the threads start, so no two threads write the same
  // element; they are read only after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (std::size_t i = 0; i < 3000; ++i) {
        // The threads' numbers overlap: thread 3 starts at 3, and thread 0 gets there at i = 1429,
        // where 10003 % 10000 = 3.
        const std::size_t n = (i * 7 + static_cast<std::size_t>(t)) % 10000;
        if (TextWidth(Numbered(n)) != NumberedWidth(n)) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kelvara
